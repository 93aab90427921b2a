// SPDX-License-Identifier: MIT
#include "ui/messages.h"

using sorane::ConvertResult;

// Returns a view of a string literal, which lives as long as the program, so callers may keep it
// and free nothing. Leave the switch without a default label, which would hide a missing case from
// the compiler.
std::string_view MessageFor(ConvertResult result) {
  // Every outcome has its case: a new one without a message stops the build.
  switch (result) {
    case ConvertResult::Done: return "できました。";
    case ConvertResult::SourceOpenFailed: return "変換元ファイルを開けません。";
    case ConvertResult::DestCreateFailed: return "変換後ファイルをつくれません。";
    case ConvertResult::SameFile: return "変換元と変換後が同じファイルです。";
    case ConvertResult::ReadFailed: return "変換元ファイルを読み込めません。";
    case ConvertResult::WriteFailed: return "変換後ファイルに書き込めません。";
    case ConvertResult::Cancelled: return "変換を中止しました。";
    // One job would write over another's input, as when a.txt goes to b.txt and b.txt is itself a
    // source. DestOfOtherSource below is two sources sharing one output.
    case ConvertResult::DestIsOtherSource: return "変換後ファイルが、ほかの変換元ファイルと同じです。";
    // Despite its general name, this outcome covers only UTF-8 or ASCII text; other encodings have
    // their own cases.
    case ConvertResult::NotUcs2:
      return "変換元ファイルは UCS-2 ではなく、UTF-8（または ASCII）のテキストのようです。";
    case ConvertResult::NotUcs2ShiftJis:
      return "変換元ファイルは UCS-2 ではなく、Shift_JIS のテキストのようです。";
    case ConvertResult::NotUcs2EucJp:
      return "変換元ファイルは UCS-2 ではなく、EUC-JP のテキストのようです。";
    case ConvertResult::NotUcs2Iso2022Jp:
      return "変換元ファイルは UCS-2 ではなく、ISO-2022-JP（JIS）のテキストのようです。";
    case ConvertResult::NotUcs2OtherText:
      return "変換元ファイルは UCS-2 ではなく、8 ビットの文字コードのテキストのようです。";
    case ConvertResult::NotUcs2Utf32:
      return "変換元ファイルは UCS-2 ではなく、UTF-32 のテキストのようです。";
    case ConvertResult::NotUcs2BigEndian:
      return "変換元ファイルは、バイトオーダーマークのないビッグエンディアンの UCS-2 のようです。";
    case ConvertResult::NotText:
      return "変換元ファイルはテキストではなく、バイナリファイルのようです。";
    case ConvertResult::DestOfOtherSource:
      return "変換後ファイルが、ほかの変換元ファイルの変換後ファイルと同じです。";
    case ConvertResult::OutOfMemory: return "メモリが足りません。";
    case ConvertResult::NotChosenEncoding:
      return "変換元ファイルは、指定した文字コードのテキストではないようです。";
    case ConvertResult::DestReplaced:
      return "変換中に、ほかのプログラムが変換後ファイルを置き換えました。何も書き込んでいません。";
    case ConvertResult::SourceChanged:
      return "読み込み中に変換元ファイルが変わりました。何も書き込んでいません。";
    case ConvertResult::MaybeUcs2:
      return "変換元ファイルは UCS-2 かもしれませんが、8 ビットの文字コードのテキストとも読めるため、判断できません。";
  }
  // Reached only by a number cast to the enum that matches no case. It reads as a write failure,
  // so an unknown value is never reported as done.
  return "変換後ファイルに書き込めません。";  // no outcome: a value from nowhere
}
