// Feeds arbitrary text to the XML reader and walks whatever tree it built.
// The first byte picks the form: raw UTF-16 units, UTF-8 converted the way
// callers convert files, or UTF-8 bytes handed to the reader as they are, each
// with or without a declaration in front.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text/language.h"
#include "core/text/xml_reader.h"
#include "platform/encoding/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t mode = data[0];
    ++data;
    --size;
    std::u16string text;
    if (mode & 2)
        text = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (mode & 1) {
        text += platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    } else {
        for (size_t i = 0; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    CXmlReader reader;
    if ((mode & 17) == 17) {
        std::string bytes = (mode & 2) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" : "";
        bytes.append(reinterpret_cast<const char*>(data), size);
        reader.ParseUtf8(bytes);
    } else {
        reader.Parse(text);
    }
    size_t visited = 0;
    for (XmlNode* node = reader.Rewind(); node; node = reader.Next()) {
        ++visited;
        reader.FindAttribute(u"id");
        reader.GetInt64();
        reader.GetFloat();
        while (reader.Down()) {
            if (const XmlAttribute* a = reader.FindAttribute(u"x"))
                a->GetFloat();
        }
    }
    if (mode & 4) {
        CLanguageDic dic;
        dic.Parse(text, true);
        std::u16string out;
        dic.Translate(out, text.substr(0, 256), (mode & 8) != 0);
    }
    return static_cast<int>(visited & 0);
}
