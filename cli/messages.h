// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "outcome.h"

// sorane-convert's own texts follow the locale (LC_MESSAGES): English, or
// the translations in po/ (Japanese: exactly the window's messages).
namespace sorane::cli {

// Takes the locale from the environment and binds the message catalogue:
// from `catalogue_dir` when given, else beside the program or where it is
// installed. Call once at start.
void InitMessages(const char* argv0, const char* catalogue_dir = nullptr);

// The text in the user's language.
const char* Tr(const char* english);

// The text for a count `n` in the user's language, singular or plural.
const char* TrCount(const char* singular, const char* plural, std::uint64_t n);

// An outcome's message in the user's language.
std::string MessageText(ConvertResult result);

// For a skip, how the user overrules it ("; -f converts it anyway"), or
// empty text.
std::string OverruleHint(ConvertResult result);

// The system's reason for an error number, in the user's language.
std::string ReasonText(int error);

// A file's name as messages show it, as coreutils' quotef does: unchanged
// when the shell would take it as it is, else in single quotes, with control
// characters and bytes that are no character of the locale's encoding (of
// UTF-8 without a catalogue) written as $'\033' escapes, so that no name
// can write to the terminal. A name at the start of a message is followed by
// a colon, so one with a colon is quoted too.
std::string QuoteName(std::string_view name);

// An argument as usage errors show it, as coreutils' quote does: always in
// quotes ('--x', "--it's"), escaped as QuoteName escapes names, so that
// an argument cannot write to the terminal or split the message.
std::string QuoteArgument(std::string_view argument);

}  // namespace sorane::cli
