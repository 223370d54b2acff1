#pragma once
// The exception of the package list readers: message, where it was thrown
// and the call stack when it was made, formatted into one text that a
// handler of std::exception reads through what().
#include <exception>
#include <string>

namespace exception {

struct SourceLocation {
    std::string file;
    std::string function;
    int line = 0;
};

class ExceptionBase : public std::exception {
public:
    explicit ExceptionBase(std::string message);
    ExceptionBase(std::string message, std::string file, std::string function, int line);

    // The message; with a location, message + " @ " + function + "[" + file
    // + ": L." + line + "]".
    const char* what() const noexcept override;

    const std::string& GetMessage() const { return m_message; }
    const SourceLocation& GetLocation() const { return m_location; }
    bool HasLocation() const { return m_hasLocation != 0; }

protected:
    std::string m_message;
    std::string m_file;
    std::string m_function;
    int m_line = 0;
    SourceLocation m_location;
    int m_hasLocation = 0;

private:
    std::string m_whatText;
};

class CoreException : public ExceptionBase {
public:
    explicit CoreException(std::string message);
    CoreException(std::string message, std::string file, std::string function, int line);

    // The full text with the call stack when the object has a location,
    // else the message.
    const char* what() const noexcept override;
    const std::string& GetFullText() const { return m_fullText; }

private:
    void BuildFullText();

    std::string m_fullText;
};

} // namespace exception
