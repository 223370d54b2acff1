#pragma once
// What the layout's HTML pages share: escaping of inserted texts, the two
// badges of the page foot, the output folders and writing a page as UTF-8
// text with a byte-order mark and CR LF line ends.
#include <string>
#include <string_view>

// '<', '>', '&', '"' and '\'' as entities.
std::u16string EscapeHtml(std::u16string_view text);

// Two inline SVG pictures, 170.08 x 31.44 pixels: A on a blue ground, B on
// a dark-blue one.
const std::u16string& HtmlBadgeA();
const std::u16string& HtmlBadgeB();

// The application-data folder + "\oteran\kzrqj" + the sub-folder given
// ("\qj_html", "\html").
std::u16string HtmlOutputFolder(const char16_t* subFolder);

// Creates or truncates the file and writes the text through the wide text
// mode: a BOM, UTF-8, each line feed as CR LF. False when the file cannot be
// created or written completely.
bool WriteHtmlPage(const std::u16string& path, std::u16string_view text);
