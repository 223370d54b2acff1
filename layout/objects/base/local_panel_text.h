#pragma once
// Japanese interface texts of the object panels in the current language, as
// UTF-8 for ImGui. Each text is translated again when the language changed,
// so a language change shows at the next frame. The ImGui identity after
// "###" passes through unchanged (the dictionary only replaces Japanese
// fragments). UI thread only.

// The text must live as long as the program (a literal); the result is valid
// until the language changes.
const char* LocalisedUtf8(const char* utf8);
