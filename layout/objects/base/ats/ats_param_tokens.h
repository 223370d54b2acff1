#pragma once
// ATSParamTokenList: the parameters of an event command or of an ATS filter,
// parsed from the parameter text an ATS stores with each command and slot.
//
// Grammar: tab, space and comma separate tokens; any other control
// character or "//" ends the text. A double quote or an apostrophe opens a
// text, closed by either mark or the end. "+5"/"-5" sign the number that
// follows. "0b101" and "0x1F" are binary and hexadecimal integers; other
// digit runs (digits, hexadecimal letters and points) are decimal: a
// floating value when a point is in them, else an integer, each converted
// as far as it goes ("12ab" is 12, "1.5e3" is 1500.0). Anything else starts
// a status word of ASCII letters, digits and characters above U+00FF. The
// character that ends a number or a status word is consumed with it.
// Parsing never fails.
#include <string_view>
#include <vector>

#include "layout/objects/base/ats/event_command.h"

class ATSParamTokenList {
public:
    // Replaces `tokens` with the tokens of the text.
    static void Parse(std::u16string_view text, std::vector<ATSParamToken>& tokens);
    // Frees the list.
    static void Free(std::vector<ATSParamToken>& tokens);
};
