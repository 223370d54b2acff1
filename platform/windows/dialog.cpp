// Dialogs from templates, their modal runs and the standard controls
// (buttons, edits, statics) as Qt widgets behind window handles.
#include "platform/windows/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <cmath>
#include <map>

#include "platform/paint/bitmap_impl.h"
#include "platform/windows/window_qt.h"

namespace platform {
namespace detail {
namespace {

// Templates are kept by value, by name or by number. FindDialogTemplate hands out pointers into
// these maps; they stay valid as other templates are added, but registering the same key again
// overwrites what they point to.
std::map<std::u16string, DialogTemplate> g_templatesByName;
std::map<int, DialogTemplate> g_templatesById;

// Control notifications go to the parent as WM_COMMAND; focus changes of
// edits are seen through this filter.
class ControlFilter : public QObject {
public:
    // Holds the handle rather than the record: each event looks the record up again, so a window
    // that is gone is noticed.
    explicit ControlFilter(HWND hwnd) : QObject(nullptr), m_hwnd(hwnd) {}

protected:
    // Turns focus changes of both kinds of edit into EN_SETFOCUS or EN_KILLFOCUS. The event is
    // passed on afterwards, so the widget still handles it.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            WindowData* w = Lookup(m_hwnd);
            if (w && (w->kind == WidgetKind::Edit || w->kind == WidgetKind::MultiLineEdit))
                Notify(m_hwnd, e->type() == QEvent::FocusIn ? EN_SETFOCUS : EN_KILLFOCUS);
        }
        return QObject::eventFilter(o, e);
    }

public:
    // Sends the parent WM_COMMAND with the control's id in the low word, the code in the high word
    // and the control's handle in lParam. Nothing is sent for a control that is gone, being
    // destroyed or without a parent, since Qt signals can still fire while a widget is torn down.
    static void Notify(HWND control, WORD code)
    {
        WindowData* w = Lookup(control);
        if (!w || w->destroying || !w->parent)
            return;
        SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(w->id), code),
                     reinterpret_cast<LPARAM>(control));
    }

private:
    HWND m_hwnd;
};

// Windows texts mark mnemonics with '&' ("&&" is a literal '&'); labels
// show the text without them.
QString WithoutMnemonics(const std::u16string& t)
{
    std::u16string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // The mark is skipped and the character after it copied without a test, so "&&" gives one
        // '&' and "A&B" gives "AB". A lone '&' at the very end stays.
        if (t[i] == u'&' && i + 1 < t.size()) {
            ++i;
        }
        out.push_back(t[i]);
    }
    return QString::fromStdU16String(out);
}

// Windows edit texts break lines with CR LF, while the text widget works with LF alone. WidgetText
// turns the breaks back when the text is read.
QString CrLfToLf(const std::u16string& t)
{
    QString s = QString::fromStdU16String(t);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// The row being drawn by the parent of an owner-drawn list: the context
// handed out in WM_DRAWITEM and the row's pixels it draws into.
struct DrawItemTarget {
    // Borrowed from OwnerDrawDelegate::paint, where the bitmap lives on the stack.
    Bitmap* bitmap = nullptr;
    RECT item{0, 0, 0, 0};
};
// Holds an entry just while a row's WM_DRAWITEM is being delivered; GraphicsOfDrawItem finds the
// row's bitmap here by its context. An entry that outlasted paint() would point to a dead bitmap.
std::map<HDC, DrawItemTarget> g_drawItemTargets;

// List box entries keep their item data under this role; list view rows use plain Qt::UserRole
// instead.
constexpr int kItemDataRole = Qt::UserRole + 1;

// Rows of an owner-drawn list: the item height (pixels) and the parent's
// drawing, which gets the whole row with its selected and focus states.
class OwnerDrawDelegate : public QStyledItemDelegate {
public:
    OwnerDrawDelegate(HWND list, QObject* parent) : QStyledItemDelegate(parent), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        WindowData* w = Lookup(m_list);
        if (!w)
            return QStyledItemDelegate::sizeHint(option, index);
        // The height is a property of the list widget, in pixels, set by LB_SETITEMHEIGHT; 16
        // pixels stand in until then. Qt lays out in logical units, hence the conversion, and the
        // lower bound of 1 keeps a row from vanishing.
        const int pixels = w->widget ? w->widget->property("kzrItemHeight").toInt() : 0;
        return QSize(option.rect.width(), std::max(1, ToLogical(w, pixels > 0 ? pixels : 16)));
    }

    // Has the parent draw the row into a bitmap through WM_DRAWITEM and then copies that bitmap to
    // the list. Without a parent to ask, the row stays undrawn.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        WindowData* w = Lookup(m_list);
        if (!w || !w->parent)
            return;
        // Qt gives the row in logical units, while the parent draws in pixels. At a ratio of 1.5,
        // a row at top 20 with height 16 becomes top 30 with height 24. Width and height stay at
        // least 1, so the bitmap is not empty.
        const double ratio = PixelRatio(w);
        const int left = static_cast<int>(std::lround(option.rect.left() * ratio));
        const int top = static_cast<int>(std::lround(option.rect.top() * ratio));
        const int width = std::max(1, static_cast<int>(std::lround(option.rect.width() * ratio)));
        const int height = std::max(1, static_cast<int>(std::lround(option.rect.height() * ratio)));
        Bitmap row(width, height);
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_LISTBOX;
        dis.CtlID = static_cast<UINT>(w->id);
        dis.itemID = static_cast<UINT>(index.row());
        dis.itemAction = ODA_DRAWENTIRE;
        if (option.state & QStyle::State_Selected)
            dis.itemState |= ODS_SELECTED;
        if (option.state & QStyle::State_HasFocus)
            dis.itemState |= ODS_FOCUS;
        dis.hwndItem = m_list;
        dis.hDC = GetDC(m_list);
        // This rectangle is in the list's pixels, not the bitmap's. GraphicsOfDrawItem shifts by
        // its corner, so what the parent draws at these coordinates lands in the row's bitmap.
        dis.rcItem = RECT{left, top, left + width, top + height};
        dis.itemData = static_cast<UINT_PTR>(index.data(kItemDataRole).toULongLong());
        g_drawItemTargets[dis.hDC] = DrawItemTarget{&row, dis.rcItem};
        // The parent gets a pointer to dis and could change hDC; this copy makes the clean-up use
        // the context taken above.
        const HDC dc = dis.hDC;
        Deliver(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
        g_drawItemTargets.erase(dc);
        ReleaseDC(m_list, dc);
        QImage image = row.GetImpl().image;
        // The bitmap is in device pixels. Marked with the ratio, it is drawn at the row's logical
        // size instead of being enlarged a second time.
        image.setDevicePixelRatio(ratio);
        painter->drawImage(option.rect.topLeft(), image);
    }

private:
    HWND m_list;
};

// Answers the list box messages from the widget, which itself holds the entries, the selection and
// the item data. A widget of another type gives LB_ERR, and so does a bad index where an entry is
// needed; an unhandled message gives 0.
LRESULT ListBoxMessage(WindowData* w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* list = qobject_cast<QListWidget*>(w->widget.data());
    if (!list)
        return LB_ERR;
    const int count = list->count();
    const int index = static_cast<int>(wParam);
    switch (msg) {
    case LB_ADDSTRING: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        const QString s = QString::fromStdU16String(text ? std::u16string(text) : std::u16string());
        int at = count;
        // Sorted as the system sorts: case-insensitively.
        if (w->style & LBS_SORT) {
            // Walks past each entry that sorts before the new one or equals it, so equal texts
            // keep the order in which they were added. Adding "b" to "A", "B", "c" returns index
            // 2.
            at = 0;
            while (at < count && QString::compare(list->item(at)->text(), s, Qt::CaseInsensitive) <= 0)
                ++at;
        }
        list->insertItem(at, s);
        return at;
    }
    case LB_RESETCONTENT:
        list->clear();
        return 0;
    case LB_SETCURSEL:
        // A negative index is the way to clear the selection and succeeds with 0. An index past
        // the end clears it too, but reports LB_ERR.
        if (index < 0 || index >= count) {
            list->clearSelection();
            list->setCurrentRow(-1);
            return index < 0 ? 0 : LB_ERR;
        }
        list->setCurrentRow(index);
        return index;
    case LB_GETCURSEL: {
        // Asks for the selection rather than the current row, as Qt tracks the two apart.
        const QList<QListWidgetItem*> selected = list->selectedItems();
        return selected.isEmpty() ? LB_ERR : list->row(selected.front());
    }
    case LB_GETTEXT:
    case LB_GETTEXTLEN: {
        if (index < 0 || index >= count)
            return LB_ERR;
        const std::u16string text = list->item(index)->text().toStdU16String();
        if (msg == LB_GETTEXT) {
            auto* out = reinterpret_cast<char16_t*>(lParam);
            if (!out)
                return LB_ERR;
            // The message carries no buffer size. The caller must have room for the text and its
            // closing null, and can ask LB_GETTEXTLEN first; both messages return the length
            // without the null.
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = u'\0';
        }
        return static_cast<LRESULT>(text.size());
    }
    case LB_GETCOUNT:
        return count;
    case LB_GETITEMDATA:
        if (index < 0 || index >= count)
            return LB_ERR;
        return static_cast<LRESULT>(list->item(index)->data(kItemDataRole).toLongLong());
    case LB_SETITEMDATA:
        if (index < 0 || index >= count)
            return LB_ERR;
        list->item(index)->setData(kItemDataRole, static_cast<qlonglong>(lParam));
        return TRUE;
    case LB_SETITEMHEIGHT:
        if (lParam <= 0 || lParam > 255)
            return LB_ERR;
        list->setProperty("kzrItemHeight", static_cast<int>(lParam));
        // The delegate reads the property when rows are measured, so the rows must be laid out
        // again for the new height to show.
        list->doItemsLayout();
        return 0;
    case LB_GETITEMHEIGHT: {
        const int h = list->property("kzrItemHeight").toInt();
        if (h > 0)
            return h;
        // With no height set, the first row's size hint counts, or the font's height when the list
        // is empty. Both are logical units and are turned into pixels for the caller.
        return ToPixels(w, list->sizeHintForRow(0) > 0 ? list->sizeHintForRow(0) : QFontMetrics(list->font()).height());
    }
    default:
        return 0;
    }
}

// Serves list view messages from the tree widget's top-level items, which are the rows. The
// ListView functions further down work on the same widget without going through messages.
LRESULT ListViewMessage(WindowData* w, UINT msg, WPARAM wParam, LPARAM)
{
    auto* view = qobject_cast<QTreeWidget*>(w->widget.data());
    if (!view)
        return -1;
    const int count = view->topLevelItemCount();
    switch (msg) {
    case LVM_GETITEMCOUNT:
        return count;
    case LVM_DELETEALLITEMS:
        view->clear();
        return TRUE;
    case LVM_GETSELECTIONMARK: {
        // The selected row is reported as the mark, -1 when nothing is selected.
        const QList<QTreeWidgetItem*> selected = view->selectedItems();
        return selected.isEmpty() ? -1 : view->indexOfTopLevelItem(selected.front());
    }
    case LVM_SETSELECTIONMARK: {
        const int row = static_cast<int>(static_cast<std::intptr_t>(wParam));
        view->clearSelection();
        if (row >= 0 && row < count) {
            view->setCurrentItem(view->topLevelItem(row));
            view->topLevelItem(row)->setSelected(true);
        }
        return -1;
    }
    default:
        return 0;
    }
}

// Changes made by messages are kept quiet: adding, clearing and selecting each block the combo's
// signals, so they raise no CBN_SELCHANGE. The parent hears of changes made by the user.
LRESULT ComboBoxMessage(WindowData* w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* combo = qobject_cast<QComboBox*>(w->widget.data());
    if (!combo)
        return CB_ERR;
    const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    switch (msg) {
    case CB_ADDSTRING: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        QSignalBlocker block(combo);
        combo->addItem(QString::fromStdU16String(text ? std::u16string(text) : std::u16string()));
        // Qt selects the first entry added to an empty combo, while Windows leaves nothing
        // selected until asked. A count of 1 means that the box was empty before, so no earlier
        // choice is lost.
        if (combo->count() == 1)
            combo->setCurrentIndex(-1);
        return combo->count() - 1;
    }
    case CB_RESETCONTENT: {
        QSignalBlocker block(combo);
        combo->clear();
        return 0;
    }
    case CB_GETCOUNT:
        return combo->count();
    case CB_GETCURSEL:
        return combo->currentIndex() < 0 ? CB_ERR : combo->currentIndex();
    case CB_SETCURSEL: {
        QSignalBlocker block(combo);
        // An index out of range clears the selection and returns CB_ERR, even for -1, where
        // clearing is just what the caller wants; this matches Windows.
        if (index < 0 || index >= combo->count()) {
            combo->setCurrentIndex(-1);
            return CB_ERR;
        }
        combo->setCurrentIndex(index);
        return index;
    }
    default:
        return 0;
    }
}

// The number is registered on the first call and kept. A parent that registers DRAGLISTMSGSTRING
// itself gets the same number and can so recognise the message.
UINT DragListMessage()
{
    static const UINT message = RegisterWindowMessageW(DRAGLISTMSGSTRING);
    return message;
}

// Presses, drags and releases on a drag list's entries, told to its parent.
class DragListFilter : public QObject {
public:
    DragListFilter(HWND list, QObject* parent) : QObject(parent), m_list(list) {}

protected:
    // A left press asks the parent with DL_BEGINDRAG whether a drag may start. If it answers
    // nonzero, moves follow as DL_DRAGGING and the release as DL_DROPPED, and these events are
    // kept from the list. If it answers 0, the list handles the mouse as usual.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
            return QObject::eventFilter(o, e);
        auto* me = static_cast<QMouseEvent*>(e);
        // Qt names the button that caused an event, and a move has none. Moves therefore pass this
        // test and are judged by m_dragging instead.
        if (me->button() != Qt::LeftButton && t != QEvent::MouseMove)
            return QObject::eventFilter(o, e);
        if (t == QEvent::MouseMove && !m_dragging)
            return QObject::eventFilter(o, e);
        WindowData* w = Lookup(m_list);
        if (!w || !w->parent)
            return QObject::eventFilter(o, e);
        const QPoint global = me->globalPosition().toPoint();
        DRAGLISTINFO info;
        info.hWnd = m_list;
        // The cursor is given in screen pixels, the form in which LBItemFromPt takes a point.
        info.ptCursor = POINT{ToPixels(w, global.x()), ToPixels(w, global.y())};
        if (t == QEvent::MouseButtonPress) {
            // The press selects the entry first, as a click would.
            auto* list = qobject_cast<QListWidget*>(w->widget.data());
            if (list) {
                const QModelIndex at = list->indexAt(list->viewport()->mapFromGlobal(global));
                if (at.isValid())
                    list->setCurrentRow(at.row());
            }
            info.uNotification = DL_BEGINDRAG;
            m_dragging = Deliver(w->parent, DragListMessage(), static_cast<WPARAM>(w->id),
                                 reinterpret_cast<LPARAM>(&info)) != 0;
            return m_dragging;
        }
        if (!m_dragging)
            return QObject::eventFilter(o, e);
        info.uNotification = t == QEvent::MouseMove ? DL_DRAGGING : DL_DROPPED;
        // Cleared before the parent is told, so whatever it does on DL_DROPPED finds the drag
        // over.
        if (t == QEvent::MouseButtonRelease)
            m_dragging = false;
        Deliver(w->parent, DragListMessage(), static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&info));
        return true;
    }

private:
    HWND m_list;
    // True from an accepted DL_BEGINDRAG until the left button is released.
    bool m_dragging = false;
};

// The window procedure of the standard controls. Check states are handled here, list messages go
// to the helper for their group, and the rest to DefWindowProcW. The message number alone picks
// the helper, so each helper casts the widget and refuses one of another type.
LRESULT ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowData* w = Lookup(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case BM_GETCHECK:
        if (auto* b = qobject_cast<QAbstractButton*>(w->widget.data()))
            return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return 0;
    case BM_SETCHECK:
        if (auto* b = qobject_cast<QAbstractButton*>(w->widget.data())) {
            QSignalBlocker block(b);
            // Any value other than BST_CHECKED unchecks the button.
            b->setChecked(wParam == BST_CHECKED);
        }
        return 0;
    case LB_ADDSTRING:
    case LB_RESETCONTENT:
    case LB_SETCURSEL:
    case LB_GETCURSEL:
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
    case LB_GETCOUNT:
    case LB_GETITEMDATA:
    case LB_SETITEMDATA:
    case LB_SETITEMHEIGHT:
    case LB_GETITEMHEIGHT:
        return ListBoxMessage(w, msg, wParam, lParam);
    case CB_ADDSTRING:
    case CB_RESETCONTENT:
    case CB_GETCOUNT:
    case CB_GETCURSEL:
    case CB_SETCURSEL:
        return ComboBoxMessage(w, msg, wParam, lParam);
    case LVM_GETITEMCOUNT:
    case LVM_DELETEALLITEMS:
    case LVM_GETSELECTIONMARK:
    case LVM_SETSELECTIONMARK:
        return ListViewMessage(w, msg, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

QString MapFamily(const std::u16string& name)
{
    // The dialogs name Windows fonts; the CJK sans of the system stands in.
    static const char16_t* const windowsFonts[] = {
        u"MS Shell Dlg", u"MS Shell Dlg 2", u"MS UI Gothic",          u"メイリオ",  u"Meiryo",
        u"Meiryo UI",    u"Yu Gothic UI",   u"Yu Gothic UI Semibold", u"游ゴシック"};
    // Names must match exactly, case included; any other name is handed to Qt unchanged.
    for (const char16_t* f : windowsFonts)
        if (name == f)
            return QStringLiteral("Noto Sans CJK JP");
    return QString::fromStdU16String(name);
}

} // namespace

// Compares class names without regard to case, but just for the letters a to z: subtracting 32
// turns 'a' (97) into 'A' (65). CreateControlWindow has a branch for each name here, with STATIC
// as its fallback, so a class added here needs a branch there or it becomes a label.
bool IsSystemControlClass(const std::u16string& name)
{
    std::u16string upper;
    for (char16_t c : name)
        upper.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
    return upper == u"BUTTON" || upper == u"EDIT" || upper == u"STATIC" || upper == u"LISTBOX" ||
           upper == u"SYSLISTVIEW32" || upper == u"COMBOBOX";
}

// Pushes the record's text into the widget. The static casts rely on kind and widget type having
// been set together in CreateControlWindow; a kind changed without its widget would make them
// invalid.
void SetWidgetText(WindowData* w)
{
    QWidget* wd = w->widget;
    if (!wd)
        return;
    switch (w->kind) {
    case WidgetKind::Window:
    case WidgetKind::Dialog:
        // A title bar belongs to top-level widgets; for a child the text just stays in the record.
        if (wd->isWindow())
            wd->setWindowTitle(QString::fromStdU16String(w->text));
        break;
    case WidgetKind::Button:
    case WidgetKind::CheckBox:
    case WidgetKind::RadioButton:
        // Qt also reads '&' as a mnemonic mark, so buttons and group titles take the text as it
        // is, unlike the labels below.
        static_cast<QAbstractButton*>(wd)->setText(QString::fromStdU16String(w->text));
        break;
    case WidgetKind::GroupBox:
        static_cast<QGroupBox*>(wd)->setTitle(QString::fromStdU16String(w->text));
        break;
    case WidgetKind::Edit:
        static_cast<QLineEdit*>(wd)->setText(QString::fromStdU16String(w->text));
        break;
    case WidgetKind::MultiLineEdit:
        static_cast<QPlainTextEdit*>(wd)->setPlainText(CrLfToLf(w->text));
        break;
    case WidgetKind::Static:
        static_cast<QLabel*>(wd)->setText(WithoutMnemonics(w->text));
        break;
    case WidgetKind::ListBox:
    case WidgetKind::ListView:
    case WidgetKind::ComboBox:
        // Lists show their entries, not a window text.
        break;
    }
}

// Edits are asked directly, since the user may have typed since the text was last set. For other
// kinds, and once the widget is gone, the record's text is the answer.
std::u16string WidgetText(WindowData* w)
{
    QWidget* wd = w->widget;
    if (!wd)
        return w->text;
    switch (w->kind) {
    case WidgetKind::Edit:
        return static_cast<QLineEdit*>(wd)->text().toStdU16String();
    case WidgetKind::MultiLineEdit: {
        QString s = static_cast<QPlainTextEdit*>(wd)->toPlainText();
        // The result can be longer than the widget's own text: "a", LF, "b" is 3 characters there
        // and 4 here.
        s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        return s.toStdU16String();
    }
    default:
        return w->text;
    }
}

// Builds the Qt widget for a standard class and ties it to a new window record. Without WS_CHILD
// or a parent that has a widget, it returns null before a record is made. The record is filled
// first, then the widget is made, attached, given its text, placed and at last shown.
HWND CreateControlWindow(DWORD exStyle, const std::u16string& className, const char16_t* title, DWORD style, int x,
                         int y, int width, int height, HWND parent, int id, HINSTANCE instance)
{
    WindowData* p = Lookup(parent);
    if (!p || !p->widget || !(style & WS_CHILD))
        return nullptr;
    WindowData* w = CreateRecord();
    HWND hwnd = w->hwnd;
    w->className = className;
    w->proc = ControlWindowProc;
    // The record starts without WS_VISIBLE; the style passed in decides at the end whether the
    // control is shown.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->parent = parent;
    w->instance = instance;
    w->id = id;
    w->text = title ? title : u"";

    QWidget* wd = nullptr;
    std::u16string upper;
    for (char16_t c : className)
        upper.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
    if (upper == u"BUTTON") {
        // The button type is a number in the low bits, not a set of flags, so it is cut out and
        // compared whole.
        DWORD type = style & BS_TYPEMASK;
        QAbstractButton* b = nullptr;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
            w->kind = WidgetKind::CheckBox;
            b = new QCheckBox(p->widget);
        } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
            w->kind = WidgetKind::RadioButton;
            b = new QRadioButton(p->widget);
        } else if (type == BS_GROUPBOX) {
            w->kind = WidgetKind::GroupBox;
            wd = new QGroupBox(p->widget);
        } else {
            w->kind = WidgetKind::Button;
            auto* push = new QPushButton(p->widget);
            // The button Enter presses is drawn as the default.
            push->setDefault(type == BS_DEFPUSHBUTTON);
            b = push;
        }
        // A group box leaves b null, so it is not connected and sends no BN_CLICKED.
        if (b) {
            // The handle is captured, not the record, here and in the connections below: Notify
            // looks it up at each signal and does nothing once the window is gone. The widget is
            // also the connection's context, so the connection ends with it.
            QObject::connect(b, &QAbstractButton::clicked, b, [hwnd] { ControlFilter::Notify(hwnd, BN_CLICKED); });
            wd = b;
        }
    } else if (upper == u"EDIT") {
        if (style & ES_MULTILINE) {
            w->kind = WidgetKind::MultiLineEdit;
            auto* e = new QPlainTextEdit(p->widget);
            e->setReadOnly(style & ES_READONLY);
            // Tab moves on to the next control, as dialogs expect, instead of entering a tab
            // character.
            e->setTabChangesFocus(true);
            // A multi-line edit that scrolls sideways keeps each line whole.
            if (style & ES_AUTOHSCROLL)
                e->setLineWrapMode(QPlainTextEdit::NoWrap);
            QObject::connect(e, &QPlainTextEdit::textChanged, e, [hwnd] { ControlFilter::Notify(hwnd, EN_CHANGE); });
            wd = e;
        } else {
            w->kind = WidgetKind::Edit;
            auto* e = new QLineEdit(p->widget);
            e->setReadOnly(style & ES_READONLY);
            if (style & ES_PASSWORD)
                e->setEchoMode(QLineEdit::Password);
            // The pattern takes digits in any number, including none, so the user can still empty
            // the field.
            if (style & ES_NUMBER)
                e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
            QObject::connect(e, &QLineEdit::textChanged, e, [hwnd] { ControlFilter::Notify(hwnd, EN_CHANGE); });
            wd = e;
        }
    } else if (upper == u"LISTBOX") {
        w->kind = WidgetKind::ListBox;
        auto* list = new QListWidget(p->widget);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                         [hwnd] { ControlFilter::Notify(hwnd, LBN_SELCHANGE); });
        if (style & LBS_OWNERDRAWFIXED) {
            list->setItemDelegate(new OwnerDrawDelegate(hwnd, list));
            // All rows share one height, which lets Qt measure one row and use the result for the
            // others.
            list->setUniformItemSizes(true);
            list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        }
        wd = list;
    } else if (upper == u"COMBOBOX") {
        w->kind = WidgetKind::ComboBox;
        auto* combo = new QComboBox(p->widget);
        // The combo type is a number in the two lowest style bits; CBS_DROPDOWN is the one that
        // gets an edit field.
        combo->setEditable((style & 0x3) == CBS_DROPDOWN);
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                         [hwnd](int) { ControlFilter::Notify(hwnd, CBN_SELCHANGE); });
        wd = combo;
        // The template's height includes the dropped-down list; the box
        // itself keeps its own height.
        height = std::min(height, ToPixels(w, combo->sizeHint().height()));
    } else if (upper == u"SYSLISTVIEW32") {
        w->kind = WidgetKind::ListView;
        auto* view = new QTreeWidget(p->widget);
        // With no branches to open, the tree looks like a flat table. It starts without columns;
        // ListViewInsertColumn adds them.
        view->setRootIsDecorated(false);
        view->setItemsExpandable(false);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setColumnCount(0);
        view->header()->setStretchLastSection(false);
        wd = view;
    } else {
        w->kind = WidgetKind::Static;
        auto* l = new QLabel(p->widget);
        // Anything but SS_CENTER and SS_RIGHT ends up on the left, for example SS_ETCHEDHORZ,
        // whose two lowest bits are 0.
        DWORD align = style & 0x3;
        l->setAlignment((align == SS_CENTER  ? Qt::AlignHCenter
                         : align == SS_RIGHT ? Qt::AlignRight
                                             : Qt::AlignLeft) |
                        Qt::AlignTop);
        if ((style & SS_TYPEMASK) == SS_ETCHEDHORZ)
            l->setFrameStyle(QFrame::HLine | QFrame::Sunken);
        // Left-aligned texts break at words to the control's width.
        if ((style & SS_TYPEMASK) == SS_LEFT)
            l->setWordWrap(true);
        wd = l;
    }
    AttachWidget(w, wd);
    // Made without an owner, the filter becomes a child of the widget it watches and is deleted
    // along with it.
    auto* filter = new ControlFilter(hwnd);
    filter->setParent(wd);
    wd->installEventFilter(filter);
    {
        // Blocked so that the first text raises no EN_CHANGE in a parent that is still creating
        // its controls.
        QSignalBlocker block(wd);
        SetWidgetText(w);
    }
    PlaceNewWidget(w, x, y, width, height);
    if (style & WS_DISABLED)
        wd->setEnabled(false);
    if (style & WS_VISIBLE)
        wd->show();
    return hwnd;
}

// Offers each message to the dialog's own procedure first; when that returns 0, DefDlgProcW takes
// over.
LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->dialog)
        return 0;
    DLGPROC proc = w->dialog->proc;
    INT_PTR r = proc ? proc(hwnd, msg, wParam, lParam) : FALSE;
    // The procedure may have destroyed the dialog, so the old pointer must not be used any more.
    w = Lookup(hwnd);
    if (!w)
        return r;
    if (r) {
        // For other messages a nonzero return merely means "handled", and the real result is in
        // msgResult. The value returned for WM_INITDIALOG is itself the answer: it decides whether
        // the focus is set.
        if (msg == WM_INITDIALOG)
            return r;
        return w->dialog->msgResult;
    }
    return DefDlgProcW(hwnd, msg, wParam, lParam);
}

// Turns Escape into the IDCANCEL command and Enter into IDOK. True means that the key is used up.
// False lets it go on to the widget, as for other keys and for Enter in a multi-line edit with
// ES_WANTRETURN, where it starts a new line.
bool DialogKeyPress(WindowData* dialog, int qtKey)
{
    HWND hwnd = dialog->hwnd;
    int id = 0;
    if (qtKey == Qt::Key_Escape) {
        id = IDCANCEL;
    } else if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) {
        id = IDOK;
        if (HWND focus = GetFocus()) {
            WindowData* f = Lookup(focus);
            if (f && f->kind == WidgetKind::MultiLineEdit && (f->style & ES_WANTRETURN))
                return false;
        }
    } else {
        return false;
    }
    // The command is sent even when no control carries the id, as the control's handle just fills
    // lParam.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, id)));
    return true;
}

} // namespace detail

using namespace detail;

// Stores a copy of the template. A resource name may be a small number in place of an address;
// IS_INTRESOURCE tells the two apart, and a number must not be read as a string.
void RegisterDialogTemplate(const char16_t* nameOrId, const DialogTemplate& tmpl)
{
    if (!nameOrId)
        return;
    if (IS_INTRESOURCE(nameOrId))
        g_templatesById[static_cast<int>(reinterpret_cast<std::uintptr_t>(nameOrId))] = tmpl;
    else
        g_templatesByName[nameOrId] = tmpl;
}

// The pointer stays owned by the maps. Null for an unknown name makes the dialog functions fail in
// turn: creating returns null and a modal run returns -1.
const DialogTemplate* FindDialogTemplate(HINSTANCE, const char16_t* nameOrId)
{
    if (!nameOrId)
        return nullptr;
    if (IS_INTRESOURCE(nameOrId)) {
        auto it = g_templatesById.find(static_cast<int>(reinterpret_cast<std::uintptr_t>(nameOrId)));
        return it == g_templatesById.end() ? nullptr : &it->second;
    }
    auto it = g_templatesByName.find(nameOrId);
    return it == g_templatesByName.end() ? nullptr : &it->second;
}

// Builds a dialog in a fixed order: record and widget, font and base units, size and place,
// controls, WM_INITDIALOG and last the showing. Program code can destroy the dialog on the way, so
// it is looked up again after such steps, and null is returned if it is gone.
HWND CreateDialogIndirectParamW(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM init)
{
    EnsureApplication();
    if (!tmpl)
        return nullptr;
    WindowData* ownerRec = owner ? Lookup(owner) : nullptr;
    WindowData* w = CreateRecord();
    HWND hwnd = w->hwnd;
    w->className = u"#32770";
    w->cls.style = CS_DBLCLKS;
    // By Windows convention a system colour used as a class brush is its index plus one, so that
    // index 0 differs from no brush.
    w->cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
    w->proc = DialogWindowProc;
    w->kind = WidgetKind::Dialog;
    w->style = tmpl->style & ~WS_VISIBLE;
    w->exStyle = tmpl->exStyle;
    w->parent = ownerRec ? owner : nullptr;
    w->instance = instance;
    w->text = tmpl->title;
    w->dialog = std::make_unique<DialogState>();
    w->dialog->proc = proc;
    w->dialog->initParam = init;

    bool child = tmpl->style & WS_CHILD;
    QWidget* parentWidget = ownerRec ? ownerRec->widget.data() : nullptr;
    QWidget* wd = NewWindowWidget(hwnd, parentWidget,
                                  child ? Qt::Widget : TopLevelFlags(tmpl->style, tmpl->exStyle, false, true));
    AttachWidget(w, wd);
    // Qt fills the dialog's background, which is why DefDlgProcW can answer WM_ERASEBKGND without
    // drawing.
    wd->setAttribute(Qt::WA_OpaquePaintEvent, false);
    wd->setAttribute(Qt::WA_NoSystemBackground, false);
    wd->setAutoFillBackground(true);
    wd->setWindowTitle(QString::fromStdU16String(tmpl->title));
    // The dialog's own surface takes no focus, which leaves it to the controls.
    wd->setFocusPolicy(Qt::NoFocus);
    QFont font(MapFamily(tmpl->fontName));
    font.setPointSizeF(tmpl->fontSize > 0 ? tmpl->fontSize : 9);
    wd->setFont(font);

    // Dialog base units from the dialog's font, as the system derives them:
    // the average width of the Latin letters and the font's height.
    QFontMetricsF fm(font);
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // There are 52 letters, 26 of each case. A total advance of 338 gives 6.5, which rounds to a
    // base of 7.
    double avg = fm.horizontalAdvance(letters) / 52.0;
    // MapDialogRect reads both units, so they must be set before the first rectangle is mapped.
    // The lower bound of 1 keeps sizes from collapsing to zero.
    w->dialog->baseX = std::max(1.0, std::round(avg));
    w->dialog->baseY = std::max(1.0, std::round(fm.height()));

    RECT client{0, 0, tmpl->cx, tmpl->cy};
    MapDialogRect(hwnd, &client);
    int cx = client.right, cy = client.bottom;
    int x = 0, y = 0;
    if (child) {
        // A child's position is also in dialog units, measured with this dialog's own font.
        RECT pos{tmpl->x, tmpl->y, 0, 0};
        MapDialogRect(hwnd, &pos);
        x = pos.left;
        y = pos.top;
    } else {
        // Centred on the owner, or on the screen the owner (or the primary
        // screen) shows.
        RECT area{0, 0, 0, 0};
        if (!owner || !GetWindowRect(owner, &area)) {
            std::vector<ScreenRecord> s = Screens();
            if (!s.empty())
                area = s[0].work;
        }
        // With an area from 100 to 900 and a width of 300, x is 100 + (800 - 300) / 2 = 350. A
        // dialog wider than the area starts to the left of it.
        x = area.left + ((area.right - area.left) - cx) / 2;
        y = area.top + ((area.bottom - area.top) - cy) / 2;
    }
    PlaceNewWidget(w, x, y, cx, cy);

    for (const DialogItemTemplate& item : tmpl->items) {
        // The corners are mapped, not width and height, so two items that share an edge in dialog
        // units still share it in pixels, whatever the rounding.
        RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(hwnd, &r);
        DWORD style = item.style | WS_CHILD;
        // The id of a child window travels in the menu argument, as in Windows; GetDlgItem finds
        // the control by it.
        CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), style, r.left, r.top, r.right - r.left,
                        r.bottom - r.top, hwnd, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.id)), instance,
                        nullptr);
        // Creating a control can run program code that destroys the dialog; no more items may be
        // added to it then.
        if (!Lookup(hwnd))
            return nullptr;
    }

    // The first item with WS_TABSTOP in template order. The procedure gets it as wParam of
    // WM_INITDIALOG and accepts it by returning TRUE, or sets the focus itself and returns FALSE.
    HWND firstTab = nullptr;
    for (const DialogItemTemplate& item : tmpl->items)
        if ((item.style & WS_TABSTOP) && !firstTab)
            firstTab = GetDlgItem(hwnd, item.id);
    SendSizeAndMove(w);
    if (!Lookup(hwnd))
        return nullptr;
    if (Deliver(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), init) && firstTab)
        SetFocus(firstTab);
    if (!Lookup(hwnd))
        return nullptr;
    if (tmpl->style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    return Lookup(hwnd) ? hwnd : nullptr;
}

HWND CreateDialogParamW(HINSTANCE instance, const char16_t* nameOrId, HWND owner, DLGPROC proc, LPARAM init)
{
    return CreateDialogIndirectParamW(instance, FindDialogTemplate(instance, nameOrId), owner, proc, init);
}

// Runs a dialog modally: creates it hidden, shows it, handles messages here until EndDialog marks
// it as ended, then destroys it and returns its result. If it cannot be created the result is -1;
// if it is destroyed during the run, the result is IDCANCEL.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM init)
{
    if (!tmpl)
        return -1;
    // A copy, because the template may be a registered one that must stay as it is. It is created
    // hidden since Qt wants the modality set before a window is shown.
    DialogTemplate hidden = *tmpl;
    hidden.style &= ~WS_VISIBLE;
    HWND hwnd = CreateDialogIndirectParamW(instance, &hidden, owner, proc, init);
    WindowData* w = Lookup(hwnd);
    if (!w)
        return -1;
    w->dialog->modal = true;
    // A dialog may end inside WM_INITDIALOG; it is then never shown.
    if (!w->dialog->ended) {
        // The owner takes no input while the dialog runs.
        if (w->widget)
            w->widget->setWindowModality(Qt::ApplicationModal);
        ShowWindow(hwnd, SW_SHOW);
    }
    for (;;) {
        // Looked up afresh each round, as the last message may have destroyed the dialog. The
        // ended mark is tested before waiting, so a dialog that ended in WM_INITDIALOG leaves at
        // once.
        w = Lookup(hwnd);
        if (!w || w->dialog->ended)
            break;
        MSG msg;
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            // WM_QUIT ends the run and stays for the outer loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // A key used as a dialog command must not be dispatched as well, or the focused control
        // would act on it too.
        if (!IsDialogMessageW(hwnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    w = Lookup(hwnd);
    INT_PTR result = w ? w->dialog->result : static_cast<INT_PTR>(IDCANCEL);
    if (w)
        DestroyWindow(hwnd);
    return result;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, const char16_t* nameOrId, HWND owner, DLGPROC proc, LPARAM init)
{
    return DialogBoxIndirectParamW(instance, FindDialogTemplate(instance, nameOrId), owner, proc, init);
}

// Just marks the dialog as ended and hides it, so its procedure can finish with the window still
// alive. The modal loop destroys it afterwards and returns the result. A modeless dialog has no
// such loop, so the program has to destroy it.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    WindowData* w = Lookup(dialog);
    if (!w || !w->dialog)
        return FALSE;
    w->dialog->ended = true;
    w->dialog->result = result;
    if (w->widget)
        w->widget->hide();
    // Wake a modal loop that waits for the next message.
    PostMessageW(nullptr, WM_NULL, 0, 0);
    return TRUE;
}

// WM_CLOSE destroys nothing here. The procedure receives IDCANCEL and decides, so one that ignores
// the command keeps its dialog open.
LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CLOSE:
        // Closing a dialog is its Cancel button.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case WM_ERASEBKGND:
        return 1; // the dialog's widget fills its own background
    default:
        return DefWindowProcW(dialog, msg, wParam, lParam);
    }
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg)
{
    // Keys reach dialogs through their widgets; a posted message for a
    // dialog only needs dispatching.
    if (!msg || !Lookup(dialog))
        return FALSE;
    // Takes Enter (0x0D) and Escape (0x1B), sent to the dialog itself or a direct child. When
    // DialogKeyPress declines the key, FALSE makes the caller dispatch it as usual.
    if (msg->hwnd && (msg->hwnd == dialog || GetParent(msg->hwnd) == dialog) &&
        (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) && (msg->wParam == 0x0D || msg->wParam == 0x1B)) {
        WindowData* w = Lookup(dialog);
        return DialogKeyPress(w, msg->wParam == 0x0D ? Qt::Key_Return : Qt::Key_Escape) ? TRUE : FALSE;
    }
    return FALSE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect)
{
    WindowData* w = Lookup(dialog);
    if (!w || !w->dialog || !rect)
        return FALSE;
    double bx = w->dialog->baseX, by = w->dialog->baseY;
    // A horizontal unit is a quarter of baseX, a vertical one an eighth of baseY. With baseX 7, 50
    // units give 87.5, rounded to 88 logical units and then scaled to pixels. Adding 0.5 before
    // floor rounds negative positions the same way as positive ones.
    auto mx = [&](LONG v) { return ToPixels(w, std::floor(v * bx / 4.0 + 0.5)); };
    auto my = [&](LONG v) { return ToPixels(w, std::floor(v * by / 8.0 + 0.5)); };
    *rect = RECT{mx(rect->left), my(rect->top), mx(rect->right), my(rect->bottom)};
    return TRUE;
}

namespace {

// Null for a dead handle or a control of another kind; the list view functions below then do
// nothing or return their failure value.
QTreeWidget* ListViewOf(HWND list)
{
    WindowData* w = Lookup(list);
    return w && w->kind == WidgetKind::ListView ? qobject_cast<QTreeWidget*>(w->widget.data()) : nullptr;
}

} // namespace

// Adds bits to those already kept in the widget's property and removes none.
void ListViewAddExtendedStyle(HWND list, DWORD style)
{
    QTreeWidget* view = ListViewOf(list);
    if (!view)
        return;
    const DWORD now = ListViewGetExtendedStyle(list) | style;
    view->setProperty("kzrExStyle", static_cast<uint>(now));
    view->setSelectionBehavior((now & LVS_EX_FULLROWSELECT) ? QAbstractItemView::SelectRows
                                                            : QAbstractItemView::SelectItems);
    if (now & LVS_EX_GRIDLINES)
        view->setStyleSheet(QStringLiteral("QTreeWidget::item { border: 1px solid #d0d0d0; }"));
    if (now & LVS_EX_CHECKBOXES) {
        // A row shows a check box once its column 0 has a check state, so existing rows get one
        // here and later ones in ListViewSetItemText. Rows that have a state keep it, so a second
        // call loses no ticks.
        for (int row = 0; row < view->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = view->topLevelItem(row);
            if (!item->data(0, Qt::CheckStateRole).isValid())
                item->setCheckState(0, Qt::Unchecked);
        }
    }
}

DWORD ListViewGetExtendedStyle(HWND list)
{
    QTreeWidget* view = ListViewOf(list);
    return view ? static_cast<DWORD>(view->property("kzrExStyle").toUInt()) : 0;
}

int ListViewInsertColumn(HWND list, int index, std::u16string_view title, int width)
{
    QTreeWidget* view = ListViewOf(list);
    if (!view || index < 0)
        return -1;
    const int columns = view->columnCount();
    // An index past the end appends: with 2 columns, index 5 becomes 2, which is also the value
    // returned.
    const int at = std::min(index, columns);
    // Qt takes the header labels as a whole, so the present titles are collected, the new one is
    // put among them and all are set again.
    QStringList titles;
    for (int c = 0; c < columns; ++c)
        titles << view->headerItem()->text(c);
    titles.insert(at, QString::fromStdU16String(std::u16string(title)));
    view->setColumnCount(columns + 1);
    view->setHeaderLabels(titles);
    // Needs no null check, as ListViewOf has just found the same record.
    WindowData* w = Lookup(list);
    view->setColumnWidth(at, ToLogical(w, width));
    return at;
}

bool ListViewSetItemText(HWND list, int row, int column, std::u16string_view text)
{
    QTreeWidget* view = ListViewOf(list);
    // A list without columns still takes text for column 0.
    if (!view || row < 0 || column < 0 || column >= std::max(1, view->columnCount()))
        return false;
    const bool checkBoxes = (ListViewGetExtendedStyle(list) & LVS_EX_CHECKBOXES) != 0;
    // Rows come into being by being written to: setting row 3 of an empty list adds rows 0 to 3
    // and leaves 0 to 2 without text.
    while (view->topLevelItemCount() <= row) {
        auto* item = new QTreeWidgetItem();
        if (checkBoxes)
            item->setCheckState(0, Qt::Unchecked);
        view->addTopLevelItem(item);
    }
    view->topLevelItem(row)->setText(column, QString::fromStdU16String(std::u16string(text)));
    return true;
}

bool ListViewGetCheckState(HWND list, int row)
{
    QTreeWidget* view = ListViewOf(list);
    if (!view || row < 0 || row >= view->topLevelItemCount())
        return false;
    // Qt reports an item without a check state as unchecked, so a list without check boxes answers
    // false.
    return view->topLevelItem(row)->checkState(0) != Qt::Unchecked;
}

void ListViewSetCheckState(HWND list, int row, bool checked)
{
    QTreeWidget* view = ListViewOf(list);
    if (!view || row < 0 || row >= view->topLevelItemCount())
        return;
    view->topLevelItem(row)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

int ListViewGetFocusedRow(HWND list)
{
    QTreeWidget* view = ListViewOf(list);
    if (!view)
        return -1;
    // Qt's current index is the focused row, apart from the selection. Rows are top-level items,
    // so an index with a parent is not a row.
    const QModelIndex current = view->currentIndex();
    return current.isValid() && !current.parent().isValid() ? current.row() : -1;
}

void ListViewSetFocusedRow(HWND list, int row)
{
    QTreeWidget* view = ListViewOf(list);
    if (!view || row < 0 || row >= view->topLevelItemCount())
        return;
    // NoUpdate moves the focus alone; otherwise Qt would select the row as well.
    view->setCurrentItem(view->topLevelItem(row), 0, QItemSelectionModel::NoUpdate);
}

void ListViewSetItemData(HWND list, int row, LPARAM data)
{
    QTreeWidget* view = ListViewOf(list);
    if (!view || row < 0 || row >= view->topLevelItemCount())
        return;
    // Kept as a 64-bit integer, so a pointer passed as LPARAM survives the round trip. A row
    // without data reads as 0.
    view->topLevelItem(row)->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(static_cast<qlonglong>(data)));
}

LPARAM ListViewGetItemData(HWND list, int row)
{
    QTreeWidget* view = ListViewOf(list);
    if (!view || row < 0 || row >= view->topLevelItemCount())
        return 0;
    return static_cast<LPARAM>(view->topLevelItem(row)->data(0, Qt::UserRole).toLongLong());
}

std::u16string ListViewGetItemText(HWND list, int row, int column)
{
    QTreeWidget* view = ListViewOf(list);
    // The column needs no upper limit, as Qt gives an empty text for one that the row lacks.
    if (!view || row < 0 || row >= view->topLevelItemCount() || column < 0)
        return {};
    return view->topLevelItem(row)->text(column).toStdU16String();
}

std::u16string ListViewGetColumnTitle(HWND list, int column)
{
    QTreeWidget* view = ListViewOf(list);
    if (!view || column < 0 || column >= view->columnCount())
        return {};
    return view->headerItem()->text(column).toStdU16String();
}

// Gives a drawing surface for the context handed out in WM_DRAWITEM, and null for any other. It
// draws into the bitmap of the running OwnerDrawDelegate::paint, so the caller must let go of it
// before its handler returns.
std::unique_ptr<Graphics> GraphicsOfDrawItem(HDC dc)
{
    auto it = g_drawItemTargets.find(dc);
    if (it == g_drawItemTargets.end() || !it->second.bitmap)
        return nullptr;
    auto g = std::make_unique<Graphics>(*it->second.bitmap);
    g->TranslateTransform(static_cast<float>(-it->second.item.left), static_cast<float>(-it->second.item.top));
    return g;
}

UINT RegisterWindowMessageW(const char16_t* name)
{
    static std::map<std::u16string, UINT> numbers;
    if (!name)
        return 0;
    auto it = numbers.find(name);
    if (it != numbers.end())
        return it->second;
    // Numbers start at 0xC000, where Windows begins its range for registered messages, and follow
    // the order of registration: the first name gets 0xC000, the second 0xC001. They hold for this
    // process alone, so they should not be stored or sent elsewhere.
    const UINT number = 0xC000 + static_cast<UINT>(numbers.size());
    numbers.emplace(name, number);
    return number;
}

BOOL MakeDragList(HWND list)
{
    WindowData* w = Lookup(list);
    auto* view = w ? qobject_cast<QListWidget*>(w->widget.data()) : nullptr;
    if (!view)
        return FALSE;
    // Registers the message number now rather than at the first drag.
    DragListMessage();
    // A Qt item view receives its mouse events on the viewport, so the filter goes there and not
    // on the list. As a child of the list it is deleted along with it.
    view->viewport()->installEventFilter(new DragListFilter(list, view));
    return TRUE;
}

int LBItemFromPt(HWND list, POINT screen, BOOL)
{
    WindowData* w = Lookup(list);
    auto* view = w ? qobject_cast<QListWidget*>(w->widget.data()) : nullptr;
    if (!view)
        return -1;
    // Undoes the conversion in DragListFilter: screen pixels become logical units and then a place
    // in the viewport. A point on no entry gives -1.
    const QPoint local = view->viewport()->mapFromGlobal(QPoint(ToLogical(w, screen.x), ToLogical(w, screen.y)));
    const QModelIndex at = view->indexAt(local);
    return at.isValid() ? at.row() : -1;
}

bool DrawBitmapOnDc(HDC dc, const Bitmap& bitmap, int x, int y, int width, int height)
{
    QPainter* p = PainterOfDc(dc);
    if (!p || bitmap.IsNull())
        return false;
    auto* widget = dynamic_cast<QWidget*>(p->device());
    WindowData* w = widget ? Lookup(HandleOfWidget(widget)) : nullptr;
    // The caller measures in pixels, a window's painter in logical units. At a ratio of 2, a width
    // of 100 becomes 50. A painter on anything but a known window gets 1.0, which leaves the
    // numbers unchanged.
    const double ratio = w ? PixelRatio(w) : 1.0;
    p->drawImage(QRectF(x / ratio, y / ratio, width / ratio, height / ratio), bitmap.GetImpl().image);
    return true;
}

std::uint32_t SystemColorArgb(int index)
{
    // The palette comes from the application object, so that must exist first.
    EnsureApplication();
    const QPalette palette = QApplication::palette();
    QColor c;
    switch (index) {
    case COLOR_HIGHLIGHT:
        c = palette.color(QPalette::Active, QPalette::Highlight);
        break;
    case COLOR_HIGHLIGHTTEXT:
        c = palette.color(QPalette::Active, QPalette::HighlightedText);
        break;
    case COLOR_WINDOW:
        c = palette.color(QPalette::Active, QPalette::Base);
        break;
    // An index without a case of its own gets the window background colour.
    default:
        c = palette.color(QPalette::Active, QPalette::Window);
        break;
    }
    return 0xFF000000u | (static_cast<std::uint32_t>(c.rgb()) & 0xFFFFFFu);
}

BOOL SetDlgItemTextW(HWND dialog, int id, const char16_t* text)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, char16_t* buffer, int capacity)
{
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // For a missing control the buffer is still closed with a null, so the caller can read it
        // as an empty text.
        if (buffer && capacity > 0)
            buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(item, buffer, capacity));
}

} // namespace platform
