#pragma once
// Japanese interface texts of the object panels in the current language, as
// UTF-8 for ImGui. Each text is translated again when the language changed,
// so a language change shows at the next frame. The ImGui identity after
// "###" passes through unchanged (the dictionary only replaces Japanese
// fragments). UI thread only.

// The text must live as long as the program (a literal); the result is valid
// until the language changes.
const char* LocalisedUtf8(const char* utf8);

// The same for a printf format (the panel's whole text with its numbers): the
// translation is taken only when it holds the same conversions in the same
// order as the Japanese source, so a language file can never hand the
// formatter a conversion it has no argument for; otherwise the source.
const char* LocalisedFormatUtf8(const char* utf8);
