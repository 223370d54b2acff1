#pragma once
// Japanese interface texts of the object panels in the current language, as
// UTF-8 for ImGui. A label's ImGui identity after "###" stays as it is. The
// text is cached by the address of the literal: pass string literals only.
const char* PanelText(const char* utf8);
