// Qt key codes to virtual-key codes.
#include "platform/input/keys.h"

#include <QGuiApplication>

#include "platform/windows/window_qt.h"

namespace platform::detail {

// Gives the text a key event types, as UTF-16; empty text stays empty.
std::u16string TypedTextOfKey(int key, const QString& text)
{
    // Delete can carry the control character 0x7F as its text, which must not count as typed
    // input.
    if (key == Qt::Key_Delete)
        return {};
    return text.toStdU16String();
}

// Tries the ranges that map by plain offset first, then the table. Modifiers come out as the
// combined codes; SidedVirtualKey picks the side afterwards.
int VirtualKeyFromQt(int key, Qt::KeyboardModifiers mods)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    // The digit keys share one Qt code on both blocks, so the modifier tells them apart: Key_7
    // gives VK_NUMPAD0 + 7 = 103 with it and '7' = 55 without.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return (mods & Qt::KeypadModifier) ? VK_NUMPAD0 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + (key - Qt::Key_F1);
    // Qt reports Shift+Tab as Backtab, so both give VK_TAB. Minus, Period and Slash hold their
    // keypad codes here.
    static const struct {
        int qt;
        int vk;
    } table[] = {
        {Qt::Key_Backspace, VK_BACK},     {Qt::Key_Tab, VK_TAB},           {Qt::Key_Backtab, VK_TAB},
        {Qt::Key_Return, VK_RETURN},      {Qt::Key_Enter, VK_RETURN},      {Qt::Key_Shift, VK_SHIFT},
        {Qt::Key_Control, VK_CONTROL},    {Qt::Key_Alt, VK_MENU},          {Qt::Key_Pause, VK_PAUSE},
        {Qt::Key_CapsLock, VK_CAPITAL},   {Qt::Key_Escape, VK_ESCAPE},     {Qt::Key_Space, VK_SPACE},
        {Qt::Key_PageUp, VK_PRIOR},       {Qt::Key_PageDown, VK_NEXT},     {Qt::Key_End, VK_END},
        {Qt::Key_Home, VK_HOME},          {Qt::Key_Left, VK_LEFT},         {Qt::Key_Up, VK_UP},
        {Qt::Key_Right, VK_RIGHT},        {Qt::Key_Down, VK_DOWN},         {Qt::Key_Insert, VK_INSERT},
        {Qt::Key_Delete, VK_DELETE},      {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},
        {Qt::Key_Minus, VK_SUBTRACT},     {Qt::Key_Slash, VK_DIVIDE},      {Qt::Key_Period, VK_DECIMAL},
        {Qt::Key_Semicolon, VK_OEM_1},    {Qt::Key_Equal, VK_OEM_PLUS},    {Qt::Key_Comma, VK_OEM_COMMA},
        {Qt::Key_QuoteLeft, VK_OEM_3},    {Qt::Key_BracketLeft, VK_OEM_4}, {Qt::Key_Backslash, VK_OEM_5},
        {Qt::Key_BracketRight, VK_OEM_6}, {Qt::Key_Apostrophe, VK_OEM_7},
    };
    // Decides for three keys below, whose checks must come before the table's own code is
    // returned: Period is VK_DECIMAL on the keypad and VK_OEM_PERIOD elsewhere.
    bool keypad = mods & Qt::KeypadModifier;
    for (const auto& e : table) {
        if (e.qt != key)
            continue;
        // Outside the keypad these keys are the main block's punctuation.
        if (!keypad && key == Qt::Key_Minus)
            return VK_OEM_MINUS;
        if (!keypad && key == Qt::Key_Period)
            return VK_OEM_PERIOD;
        if (!keypad && key == Qt::Key_Slash)
            return VK_OEM_2;
        return e.vk;
    }
    // 0 stands for no code; the keyboard tracker ignores it.
    return 0;
}

} // namespace platform::detail

namespace platform {

// Answers for the three combined codes alone: a sided code such as VK_LSHIFT gives false.
bool IsModifierKeyDown(int virtualKey)
{
    detail::EnsureApplication();
    // The state as of the input taken so far, as GetKeyState reports it
    // while a key message is handled.
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    switch (virtualKey) {
    case VK_SHIFT:
        return mods & Qt::ShiftModifier;
    case VK_CONTROL:
        return mods & Qt::ControlModifier;
    case VK_MENU:
        return mods & Qt::AltModifier;
    default:
        return false;
    }
}

} // namespace platform
