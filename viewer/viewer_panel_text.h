#pragma once
// The fixed interface texts of the viewer's side panel and of the rows the
// run's behaviours draw into it.
// A fixed interface text of the viewer's panels in the current language
// (through the language dictionary); the Japanese source until a language
// is loaded. The pointer stays valid until the dictionary changes again.
const char* ViewerPanelText(const char* japaneseUtf8);
