// SPDX-License-Identifier: MIT
#include "source_info.h"

#include <algorithm>
#include <new>
#include <vector>

#include "file_io.h"

namespace sorane {

namespace {

// Counts line ends over the characters (or units) of a text, one at a time.
class LineEnds {
 public:
  // The counts go straight into the caller's `info`, kept by reference, so it must outlive this
  // object.
  explicit LineEnds(SourceInfo& info) : info_(info) {}
  // A CR can't be counted when it comes, since only the next unit tells CRLF from a lone CR; it is
  // held in `cr_pending_` until then. "a\r\nb\rc" gives one CRLF and one CR, with `text_after_`
  // left true for the "c".
  void Unit(std::uint32_t u) {
    if (u == '\n') {
      ++(cr_pending_ ? info_.crlf : info_.lf);
      cr_pending_ = false;
      text_after_ = false;
      return;
    }
    // Any unit but LF settles a held CR as a line end of its own, another CR too: "\r\r\n" is one
    // CR and one CRLF.
    if (cr_pending_) ++info_.cr;
    cr_pending_ = u == '\r';
    text_after_ = !cr_pending_;
  }
  // Call after the last unit: a CR still held has no LF to come. Text after the last line end is
  // one more line, so "a\nb" and "a\nb\n" are both two lines, and an empty text has none.
  void Finish() {
    if (cr_pending_) ++info_.cr;
    cr_pending_ = false;
    info_.lines = info_.crlf + info_.lf + info_.cr + (text_after_ ? 1 : 0);
  }

 private:
  SourceInfo& info_;
  bool cr_pending_ = false;
  bool text_after_ = false;
};

// Takes the text's bytes block by block, whatever their width, keeping a
// unit cut by a block's end until the next.
class Counter {
 public:
  Counter(SourceInfo& info, std::optional<ByteOrder> chosen)
      : info_(info), ends_(info), chosen_(chosen) {}

  // Sets up for the kind, from the start of the text.
  void Start(const std::uint8_t* data, std::size_t size) {
    // `info_.kind` must be set before this. The bytes are only looked at here; the same ones still
    // have to go through `Feed`.
    switch (info_.kind) {
      case TextGuess::Ucs2:
      case TextGuess::Ucs2Big:
      case TextGuess::MaybeUcs2:  // counted as -f would read it
        width_ = 2;
        info_.mark = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) ||
                                   (data[0] == 0xFE && data[1] == 0xFF));
        info_.order = chosen_ ? *chosen_
                      : info_.kind == TextGuess::Ucs2Big ? ByteOrder::Big
                                                         : ByteOrder::Little;
        // A mark outranks both the caller's choice and the guess. `skip_` stays 0 here, because
        // `Take` drops two-byte marks itself.
        if (info_.mark) info_.order = data[0] == 0xFE ? ByteOrder::Big : ByteOrder::Little;
        break;
      case TextGuess::Utf32: {
        width_ = 4;
        // Characters end at U+10FFFF: the high byte of every unit is zero,
        // last in little-endian order, first in big-endian.
        std::size_t zero_last = 0, zero_first = 0;
        // Each unit votes by its outer bytes: "A" as 41 00 00 00 counts for little-endian, as 00
        // 00 00 41 for big. A tie goes to little-endian.
        for (std::size_t i = 0; i + 4 <= size; i += 4) {
          zero_last += data[i + 3] == 0;
          zero_first += data[i] == 0;
        }
        info_.order = zero_first > zero_last ? ByteOrder::Big : ByteOrder::Little;
        info_.mark = size >= 4 && (info_.order == ByteOrder::Big
                                       ? data[0] == 0 && data[1] == 0 && data[2] == 0xFE &&
                                             data[3] == 0xFF
                                       : data[0] == 0xFF && data[1] == 0xFE && data[2] == 0 &&
                                             data[3] == 0);
        skip_ = info_.mark ? 4 : 0;
        break;
      }
      case TextGuess::Binary: width_ = 0; break;
      case TextGuess::Utf8:
      case TextGuess::ShiftJis:
      case TextGuess::EucJp:
      case TextGuess::Iso2022Jp:
      case TextGuess::OtherText:
        // Their second bytes are never CR or LF: line ends are bytes here.
        width_ = 1;
        info_.mark = info_.kind == TextGuess::Utf8 && size >= 3 && data[0] == 0xEF &&
                     data[1] == 0xBB && data[2] == 0xBF;
        skip_ = info_.mark ? 3 : 0;
        break;
    }
    // `order_` may switch at a mark further on, while `info_.order` keeps the order the text began
    // with.
    order_ = info_.order;
  }

  void Feed(const std::uint8_t* data, std::size_t size) {
    info_.size += size;
    if (width_ == 0) return;
    // The mark counts in `info_.size` but not as text, so it can't clear `ascii` or make a line of
    // its own.
    const std::size_t skipped = std::min(skip_, size);
    skip_ -= skipped;
    data += skipped;
    size -= skipped;
    if (width_ == 1) {
      for (std::size_t i = 0; i < size; ++i) {
        info_.ascii = info_.ascii && data[i] < 0x80;
        ends_.Unit(data[i]);
      }
      return;
    }
    while (carried_ > 0 && carried_ < sizeof carry_ && size > 0) {
      carry_[carried_++] = *data++;
      --size;
      if (carried_ == width_) {
        Take(carry_);
        carried_ = 0;
      }
    }
    const std::size_t whole = size / width_ * width_;
    for (std::size_t i = 0; i < whole; i += width_) Take(data + i);
    std::copy(data + whole, data + size, carry_);
    carried_ = size - whole;
  }

  void Finish() {
    if (width_ == 2) {
      if (high_pending_) ++info_.lone_halves;
      info_.odd_byte = carried_ != 0;
    }
    if (width_ != 0) ends_.Finish();
  }

 private:
  void Take(const std::uint8_t* p) {
    if (width_ == 4) {
      ends_.Unit(order_ == ByteOrder::Big
                     ? std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]
                     : std::uint32_t{p[3]} << 24 | p[2] << 16 | p[1] << 8 | p[0]);
      return;
    }
    // A mark anywhere switches the order, as the conversion reads it, and
    // is no character.
    if (p[0] == 0xFF && p[1] == 0xFE) return void(order_ = ByteOrder::Little);
    // This returns before `high_pending_` is touched, so a mark between two halves doesn't part
    // them.
    if (p[0] == 0xFE && p[1] == 0xFF) return void(order_ = ByteOrder::Big);
    // Line ends are sought in whole units: 30 0D in big-endian order is U+300D, not a CR.
    const unsigned u = order_ == ByteOrder::Big ? p[0] << 8 | p[1] : p[1] << 8 | p[0];
    const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
    // A high half waits for the unit after it. D83D DE00 is one pair; D83D D83D DE00 is one lone
    // half, then one pair; D83D 0041 is one lone half.
    if (low && high_pending_) ++info_.pairs;
    else if (low || high_pending_) ++info_.lone_halves;
    high_pending_ = high;
    ends_.Unit(u);
  }

 private:
  SourceInfo& info_;
  LineEnds ends_;
  std::optional<ByteOrder> chosen_;
  std::size_t width_ = 0;  // bytes per unit; 0: nothing counted
  std::size_t skip_ = 0;   // a mark not to count, at the start
  std::uint8_t carry_[4] = {};
  std::size_t carried_ = 0;
  ByteOrder order_ = ByteOrder::Little;
  bool high_pending_ = false;
};

ConvertResult Describe(const FileEndpoint& source, std::optional<ByteOrder> order,
                       SourceInfo& info, int& error, const ProgressFn& progress) {
  detail::SourceFile in;
  if (const ConvertResult opened = in.Open(source, error); opened != ConvertResult::Done)
    return opened;
  std::uint64_t done = 0;
  // `done` is captured by reference, so each call reports the current count. Without a callback
  // the work goes on.
  const auto keep_going = [&] { return !progress || progress(done, in.size()); };
  std::vector<std::uint8_t> buffer(detail::kBlockSize);
  // Enough for the judgement, and one byte more to tell a whole source.
  std::size_t held = 0;
  bool at_end = false;
  // A source of exactly `kSniffSize` bytes takes one more read, which returns 0 and shows that it
  // is whole.
  while (held <= kSniffSize && !at_end) {
    const long got = in.Read(buffer.data() + held, buffer.size() - held, error);
    if (got == detail::SourceFile::kNoDataYet) {
      // Asked while waiting too, so that a silent pipe can be cancelled.
      if (!keep_going()) return ConvertResult::Cancelled;
      continue;
    }
    if (got < 0) return ConvertResult::ReadFailed;
    at_end = got == 0;
    held += static_cast<std::size_t>(got);
    done = held;
  }
  const std::size_t look = std::min(held, kSniffSize);
  info.kind = GuessText(buffer.data(), look, at_end && held <= kSniffSize);
  if (info.kind == TextGuess::Binary) info.format = BinaryFormat(buffer.data(), look);

  Counter counter(info, order);
  counter.Start(buffer.data(), held);
  // All bytes held are counted, including those past the part judged.
  counter.Feed(buffer.data(), held);
  while (!at_end) {
    if (!keep_going()) return ConvertResult::Cancelled;
    const long got = in.Read(buffer.data(), buffer.size(), error);
    if (got == detail::SourceFile::kNoDataYet) continue;
    if (got < 0) return ConvertResult::ReadFailed;
    at_end = got == 0;
    done += static_cast<std::uint64_t>(got);
    counter.Feed(buffer.data(), static_cast<std::size_t>(got));
  }
  counter.Finish();
  return ConvertResult::Done;
}

}  // namespace

ConvertResult DescribeSource(const FileEndpoint& source, std::optional<ByteOrder> order,
                             SourceInfo& info, int& error, const ProgressFn& progress) {
  // Cleared first, so nothing from an earlier source remains; a failure or cancel midway can leave
  // partial counts.
  info = SourceInfo{};
  error = 0;
  try {
    return Describe(source, order, info, error, progress);
  } catch (const std::bad_alloc&) {
    error = 0;
    return ConvertResult::OutOfMemory;
  }
}

}  // namespace sorane
