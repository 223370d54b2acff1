// Parts replacement patterns: reading the pattern files, the selection,
// matching objects and the log of the selection.
#include "layout/document/replace_patterns.h"

#include <algorithm>
#include <string>

#include "core/base/text.h"
#include "core/io/file_paths.h"
#include "core/text/xml_reader.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/structures/structure_pier.h"
#include "platform/files/paths.h"
#include "platform/windows/dialog.h"

namespace {

// WriteLog passes this as the format string itself, so it must not contain a percent sign.
const char16_t kLongRule[] = u"--------------------------------------------------------";

// The child of `node` named `name` as a float (0 when there is none).
float ChildFloat(const XmlNode& node, std::u16string_view name)
{
    // The loop does not stop at a hit, so when an element is repeated its last value counts.
    float value = 0.0f;
    for (const XmlNode* child = node.firstChild; child; child = child->next)
        if (child->name == name)
            value = static_cast<float>(XmlTextToDouble(child->text));
    return value;
}

// Ids are unsigned 32-bit: 0x90000000 is written 2415919104, and a negative
// number wraps as the same 32 bits would.
std::uint32_t TextToPartId(std::u16string_view text)
{
    // The text is read in 64 bits because ids above 2147483647 do not fit a signed 32-bit number;
    // the cast then keeps the low 32 bits.
    return static_cast<std::uint32_t>(XmlTextToInt64(text));
}

// The has flags separate an element that is absent from one whose values are all 0. A repeated
// pier element adds another pair of heights, while other repeated elements overwrite the earlier
// value.
ReplaceUnit ReadUnit(const XmlNode& node)
{
    ReplaceUnit unit;
    for (const XmlNode* child = node.firstChild; child; child = child->next) {
        if (child->name == u"old_id") {
            unit.oldId = TextToPartId(child->text);
        } else if (child->name == u"id") {
            unit.newId = TextToPartId(child->text);
        } else if (child->name == u"name") {
            unit.name.assign(child->text);
        } else if (child->name == u"pos") {
            // Set as soon as the element exists; coordinates left out of it count as 0.
            unit.hasOffset = true;
            unit.offsetX = ChildFloat(*child, u"x");
            unit.offsetY = ChildFloat(*child, u"y");
            unit.offsetZ = ChildFloat(*child, u"z");
        } else if (child->name == u"rotate") {
            unit.hasRotate = true;
            unit.angle = static_cast<float>(XmlTextToDouble(child->text));
        } else if (child->name == u"pier") {
            unit.pierHeights.emplace_back(ChildFloat(*child, u"oldhigh"), ChildFloat(*child, u"newhigh"));
        } else if (child->name == u"variable") {
            unit.hasVariable = true;
            unit.minLength = ChildFloat(*child, u"min");
            unit.maxLength = ChildFloat(*child, u"max");
        }
    }
    return unit;
}

} // namespace

// [SECTION] ReplacePattern

bool ReplacePattern::Load(const std::u16string& path)
{
    // Set before the file is read, so a pattern that fails to load still has the name used for
    // sorting and for includes.
    name = GetFileBaseName(path.c_str());
    std::u16string text;
    if (!LoadUtf8TextFile(path.c_str(), text) || text.empty())
        return false;
    LoadText(text);
    return loaded;
}

void ReplacePattern::LoadText(const std::u16string& text)
{
    loaded = false;
    title.clear();
    guide.clear();
    units.clear();
    includes.clear();
    minOldId = maxOldId = 0;
    CXmlReader reader;
    // A file cut short or broken is not half applied: it stays empty.
    if (reader.Parse(text) != 0 || reader.GetStop() != XmlStop::None)
        return;
    // Every matching top-level node adds to the same lists. A well-formed text without such a node
    // still counts as loaded, with no units.
    for (const XmlNode* top = reader.GetFirstNode(); top; top = top->next) {
        if (top->name != u"qj_parts_replace")
            continue;
        for (const XmlNode* child = top->firstChild; child; child = child->next) {
            if (child->name == u"title")
                title.assign(child->text);
            else if (child->name == u"guide")
                guide.assign(child->text);
            else if (child->name == u"include")
                includes.emplace_back(child->text);
            else if (child->name == u"unit")
                units.push_back(ReadUnit(*child));
        }
    }
    // Match runs a binary search on this order, so the units must stay sorted by old id. The
    // stable sort keeps units of the same id in file order, which decides the one Match tries
    // first.
    std::stable_sort(units.begin(), units.end(),
                     [](const ReplaceUnit& a, const ReplaceUnit& b) { return a.oldId < b.oldId; });
    // The bounds let Match skip a whole pattern quickly. They stay 0 for an empty pattern, so they
    // mean something only when there are units.
    if (!units.empty()) {
        minOldId = units.front().oldId;
        maxOldId = units.back().oldId;
    }
    loaded = true;
}

// [SECTION] CReplacePatterns

bool CReplacePatterns::LoadPatterns()
{
    return LoadPatterns(GetAppPath());
}

bool CReplacePatterns::LoadPatterns(const std::u16string& folder)
{
    // The selection holds pointers into m_patterns, so both are emptied together. This happens
    // before the folder is listed, so a folder without pattern files leaves both empty.
    m_patterns.clear();
    m_selection.clear();
    const std::u16string replaceFolder = folder + u"replace/";
    const std::vector<platform::DirectoryEntry> entries = platform::ListDirectory(replaceFolder + u"*.xml");
    if (entries.empty())
        return false;
    for (const platform::DirectoryEntry& entry : entries) {
        if (entry.isDirectory)
            continue;
        ReplacePattern& pattern = m_patterns.emplace_back();
        // The result is not checked: a file that cannot be loaded keeps its place in the list.
        pattern.Load(replaceFolder + entry.name);
    }
    // Sorting moves the elements, so it has to come before any selection. The resulting positions
    // are the indices that Select takes and FillList shows.
    std::sort(m_patterns.begin(), m_patterns.end(),
              [](const ReplacePattern& a, const ReplacePattern& b) { return a.name < b.name; });
    return true;
}

// A pattern with includes stands for the patterns it names: if A includes B and C, then B and C
// are selected and units of A itself are not used. This goes one level deep, as includes of B are
// not followed. The order of selection is the order of precedence in Match.
void CReplacePatterns::Select(std::size_t index)
{
    if (index >= m_patterns.size())
        return;
    const ReplacePattern& pattern = m_patterns[index];
    if (pattern.includes.empty()) {
        m_selection.push_back(&pattern);
        return;
    }
    for (const std::u16string& include : pattern.includes) {
        const auto selected = std::find_if(m_selection.begin(), m_selection.end(),
                                           [&](const ReplacePattern* p) { return p->name == include; });
        // Already selected: it stays once and the next includes still come.
        if (selected != m_selection.end())
            continue;
        const auto found = std::find_if(m_patterns.begin(), m_patterns.end(),
                                        [&](const ReplacePattern& p) { return p.name == include; });
        // An include that names no loaded pattern is passed over.
        if (found != m_patterns.end())
            m_selection.push_back(&*found);
    }
}

// Returns the first fitting unit, going through the patterns in selection order and the units in
// file order. The unit pointer in the result leads into m_patterns, so it must not be kept beyond
// the next LoadPatterns.
bool CReplacePatterns::Match(const CKZRData& object, ReplaceMatch& result) const
{
    result = ReplaceMatch{};
    const auto id = static_cast<std::uint32_t>(object.GetPartId());
    // Stays null for objects that are not piers, which rules out units with pier heights for them.
    const auto* pier = object.typeCode == kTypeStructurePier ? dynamic_cast<const CKZRStructurePier*>(&object)
                                                             : nullptr;
    for (const ReplacePattern* pattern : m_selection) {
        // The test for no units has to come along with the range test, since the bounds 0 and 0 of
        // an empty pattern would let id 0 through.
        if (pattern->units.empty() || id < pattern->minOldId || id > pattern->maxOldId)
            continue;
        // Finds the start of the run of equal ids. With old ids 5, 7, 7, 9 and id 7 the loop
        // begins at the second unit and visits two.
        const auto first = std::lower_bound(pattern->units.begin(), pattern->units.end(), id,
                                            [](const ReplaceUnit& unit, std::uint32_t v) { return unit.oldId < v; });
        for (auto unit = first; unit != pattern->units.end() && unit->oldId == id; ++unit) {
            result = ReplaceMatch{};
            // A unit without heights fits every object with this id, piers included. It therefore
            // hides units of the same id that follow it in the file, so those with heights belong
            // before it.
            if (unit->pierHeights.empty()) {
                result.unit = &*unit;
                return true;
            }
            if (!pier)
                continue;
            bool equal = false;
            for (const auto& [oldHeight, newHeight] : unit->pierHeights) {
                // The heights must be exactly equal as floats. If an old height is listed twice,
                // the last pair sets the new height.
                if (pier->height == oldHeight) {
                    equal = true;
                    result.pierHeight = newHeight;
                }
            }
            if (equal) {
                result.unit = &*unit;
                return true;
            }
            result = ReplaceMatch{};
        }
    }
    return false;
}

// Only reports: units whose new part is unknown stay in the selection. An empty lookup function
// makes every unit count as not found.
void CReplacePatterns::WriteLog(std::u16string* log, const PartLookup& find) const
{
    if (!log)
        return;
    AppendWTextLine(*log, u"<< Patterns >>");
    // Titles come from the pattern files, so they are passed as an argument; a percent sign in one
    // would otherwise be read as a format.
    for (const ReplacePattern* pattern : m_selection)
        AppendWTextLine(*log, u"%s", pattern->title.c_str());
    AppendWTextLine(*log, kLongRule);
    bool missing = false;
    for (const ReplacePattern* pattern : m_selection) {
        for (const ReplaceUnit& unit : pattern->units) {
            if (find && find(unit.newId))
                continue;
            AppendWTextLine(*log, u" not found [%s]", unit.name.c_str());
            missing = true;
        }
    }
    if (missing) {
        AppendWTextLine(*log, u"システムに組み込まれていない部品が変換リストにあります。");
        AppendWTextLine(*log, u"不足部品は、部品パッケージで追加すると変換できます。");
        AppendWTextLine(*log, kLongRule);
    }
}

// Shows row i for pattern i, in the order set by LoadPatterns. The columns are inserted on each
// call, so a second call on the same control would insert them again.
void CReplacePatterns::FillList(platform::HWND list) const
{
    using namespace platform;
    ListViewAddExtendedStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES);
    ListViewInsertColumn(list, 0, u"#", 40);
    ListViewInsertColumn(list, 1, u"TITLE", 320);
    ListViewInsertColumn(list, 2, u"GUIDE", 720);
    for (std::size_t i = 0; i < m_patterns.size(); ++i) {
        const int row = static_cast<int>(i);
        const std::string number = std::to_string(i);
        // Decimal digits are plain ASCII, so widening them one by one gives valid UTF-16.
        ListViewSetItemText(list, row, 0, std::u16string(number.begin(), number.end()));
        // Stores the pattern index with the row, in the form Select expects it.
        ListViewSetItemData(list, row, static_cast<LPARAM>(i));
        ListViewSetItemText(list, row, 1, m_patterns[i].title);
        ListViewSetItemText(list, row, 2, m_patterns[i].guide);
    }
}
