#pragma once
// The interface texts addressed by number. The built-in Japanese table is
// compiled in from resources/ui_texts.tsv; UiTextW and UiTextUtf8 hold the
// texts in the current language (CLanguage::RebuildUiTexts fills them).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Numbers run from 2 to 1986; the tables have one slot per number from 0.
constexpr int kUiTextCount = 1987;

struct BuiltinUiTextRecord {
    int32_t number;
    std::u16string text;
};

// The built-in records in table order.
const std::vector<BuiltinUiTextRecord>& BuiltinUiText();

// Reads the table's text form: one "number<TAB>text" per line, "#" comment
// lines, the escapes \n \r \t \\ in the text. Lines with a number outside
// 0..kUiTextCount-1 or without a tab are skipped.
std::vector<BuiltinUiTextRecord> ParseUiTextTable(std::string_view utf8);

// The current language's text of `number`, or the built-in one while the
// language's table lacks it (before the texts are loaded); empty for a
// number no table has.
const std::u16string& UiTextOrBuiltin(int number);

// The texts in the current language, indexed by number (kUiTextCount each).
extern std::vector<std::u16string> UiTextW;
extern std::vector<std::string> UiTextUtf8;
