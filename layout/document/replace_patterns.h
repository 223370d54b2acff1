#pragma once
// Parts replacement patterns: the XML files of the program's "replace"
// folder, each mapping old part ids to new ones (ReplaceUnit), the user's
// selection of them, matching an object against the selection and the log
// of what the selection holds and which new parts are not installed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layout/objects/base/replace_unit.h"
#include "platform/windows/win_types.h"

class CKZRData;
class CKZRParts;

struct ReplacePattern {
    bool loaded = false;
    // Bounds of the units' old ids (unsigned).
    std::uint32_t minOldId = 0, maxOldId = 0;
    std::u16string title;
    std::u16string guide;
    // The file's name without folder and extension.
    std::u16string name;
    // Sorted by old id.
    std::vector<ReplaceUnit> units;
    // Names of other patterns: selecting this one selects those instead.
    std::vector<std::u16string> includes;

    // Fills the pattern from its file; false when the file cannot be read
    // or is empty. A file that does not parse leaves no units.
    bool Load(const std::u16string& path);
    // The same from the file's text; the name is kept.
    void LoadText(const std::u16string& text);
};

class CReplacePatterns {
public:
    using PartLookup = std::function<CKZRParts*(std::uint32_t partId)>;

    // Empties the patterns and the selection and loads every *.xml file of
    // the program's "replace" folder (of `folder`, which ends with a
    // separator), sorted by name. False when no file is there.
    bool LoadPatterns();
    bool LoadPatterns(const std::u16string& folder);

    // Adds the pattern at `index` to the selection, or for a combined
    // pattern the patterns it includes, in order, passing over those
    // already selected. Indexes outside the list are ignored.
    void Select(std::size_t index);
    // The unit of the first selected pattern that replaces the object's
    // part (a unit with pier heights only for a pier whose height one of
    // them names), with that new height.
    bool Match(const CKZRData& object, ReplaceMatch& result) const;
    // The selected patterns' titles and the units whose new part `find`
    // does not give.
    void WriteLog(std::u16string* log, const PartLookup& find) const;

    // The selection list: check boxes, full-row select and grid lines, the
    // columns "#", "TITLE" and "GUIDE", one row per pattern in list order
    // with its index as the row's data.
    void FillList(platform::HWND list) const;

    const std::vector<ReplacePattern>& Patterns() const { return m_patterns; }
    const std::vector<const ReplacePattern*>& Selection() const { return m_selection; }

private:
    std::vector<ReplacePattern> m_patterns;
    std::vector<const ReplacePattern*> m_selection;
};
