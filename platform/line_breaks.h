// SPDX-License-Identifier: MIT
#pragma once

// Where a message's lines may break. A Japanese line has no spaces, and the
// toolkits break it between any two characters ("変換しま|すか？"); a
// message box gives its text these breaks and a width that holds them.

#include <functional>
#include <string>
#include <string_view>

// The text with each line wider than `limit` (as `width` measures a piece
// of it, in any unit) broken only between phrases: after 、 。 ！ ？ and ：,
// before 「 and （; a piece still too wide breaks at a space, then after a
// path's separator, and only past that between two characters.
std::string BreakBetweenPhrases(const std::string& text, int limit,
                                const std::function<int(std::string_view)>& width);
