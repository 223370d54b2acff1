/*
 * Passes message box requests to one replaceable function shared by the whole program; while none
 * is set, the answer is 0.
 */
#include "platform/message_box.h"

namespace platform {

namespace {
MessageBoxFunction g_messageBox = nullptr;
}

void SetMessageBoxFunction(MessageBoxFunction function)
{
    g_messageBox = function;
}

int ShowMessageBox(const void* owner, std::u16string_view text, std::u16string_view caption, unsigned type)
{
    return g_messageBox ? g_messageBox(owner, text, caption, type) : 0;
}

} // namespace platform
