// Texts of the exceptions with call stacks.
#include "online/core_exception.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "platform/system/call_stack.h"

namespace exception {

// Builds the exception texts once, in the constructors, so that what() only hands out a pointer
// into a stored string and has nothing left to do that could fail. The base class composes message
// and location; the derived constructors then capture the call stack, while the frames of the
// throwing code are still on it, and put it into a second text.
ExceptionBase::ExceptionBase(std::string message) : m_message(std::move(message)), m_whatText(m_message)
{
}

// The parameters are already moved from when m_location is built, so it copies the members; this
// needs m_file and m_function declared before it in the class.
ExceptionBase::ExceptionBase(std::string message, std::string file, std::string function, int line)
    : m_message(std::move(message)),
      m_file(std::move(file)),
      m_function(std::move(function)),
      m_line(line),
      m_location{m_file, m_function, line},
      m_hasLocation(1)
{
    m_whatText = m_message + " @ " + m_function + "[" + m_file + ": L." + std::to_string(m_line) + "]";
}

const char* ExceptionBase::what() const noexcept
{
    return m_whatText.c_str();
}

CoreException::CoreException(std::string message) : ExceptionBase(std::move(message))
{
    BuildFullText();
}

CoreException::CoreException(std::string message, std::string file, std::string function, int line)
    : ExceptionBase(std::move(message), std::move(file), std::move(function), line)
{
    BuildFullText();
}

const char* CoreException::what() const noexcept
{
    // Without a location the stack stays out of what(), though GetFullText() still has it.
    return HasLocation() ? m_fullText.c_str() : m_message.c_str();
}

void CoreException::BuildFullText()
{
    std::ostringstream text;
    if (HasLocation())
        text << "[Application Error]" << m_message << " : " << m_function << " : " << m_file << "- " << m_line;
    else
        text << "[Application Error] " << m_message;
    text << "\n[Stack Traces] : \n";
    bool first = true;
    for (const platform::StackFrame& frame : platform::CaptureCallStack(256)) {
        if (!first)
            text << "\n";
        first = false;
        char address[24];
        std::snprintf(address, sizeof address, "%016" PRIx64, frame.address);
        text << "  " << address << " | " << frame.symbol;
    }
    text << "\n";
    m_fullText = text.str();
}

} // namespace exception
