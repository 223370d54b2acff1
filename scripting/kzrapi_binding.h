#pragma once
// How the module kzrapi binds its functions: every binding goes through
// KzrapiBinder::Def, which takes the next row of the binding table
// (kzrapi_bindings.def), checks that the class and name are the row's, and
// wraps the function so that it counts its calls while counting is on and
// turns a call on an unbound wrapper into a RuntimeError that names the
// class and the method.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

struct KzrapiBindingRow {
    const char* className; // "kzrapi" for module functions
    const char* name;
    const char* arguments; // Python type names, comma separated
};

std::span<const KzrapiBindingRow> KzrapiBindingRows();
// Calls per row since the last reset, counted only while counting is on.
std::span<const std::uint64_t> KzrapiCallCounts();
void SetKzrapiCallCounting(bool on);
void ResetKzrapiCallCounts();

// Thrown by a wrapper that is bound to no object: made by a script, or
// kept by a script after its object left the run.
class UnboundWrapperError : public std::runtime_error {
public:
    UnboundWrapperError() : std::runtime_error("this wrapper is bound to no object of the run") {}
};

namespace kzrapi_detail {

extern bool g_counting;
extern std::uint64_t g_calls[];

// The next row of the table; throws std::logic_error when it is not the
// given class and name.
std::size_t TakeRow(const char* className, const char* name);
// Restarts the walk through the table (a new interpreter loads the module
// again).
void RestartRows();
// How many rows have not been bound since the restart.
std::size_t TakeRowsLeft();
[[noreturn]] void ThrowUnbound(std::size_t row);

template <class Fn, class R, class... A>
auto CountedCall(std::size_t row, Fn fn, R (Fn::*)(A...) const)
{
    return [row, fn = std::move(fn)](A... args) -> R {
        if (g_counting)
            ++g_calls[row];
        try {
            return fn(std::forward<A>(args)...);
        } catch (const UnboundWrapperError&) {
            ThrowUnbound(row);
        }
    };
}

} // namespace kzrapi_detail

template <class Scope>
class KzrapiBinder {
public:
    KzrapiBinder(Scope& scope, const char* className) : m_scope(scope), m_className(className) {}

    template <class Fn>
    KzrapiBinder& Def(const char* name, Fn fn)
    {
        const std::size_t row = kzrapi_detail::TakeRow(m_className, name);
        m_scope.def(name, kzrapi_detail::CountedCall(row, std::move(fn), &Fn::operator()));
        return *this;
    }
    Scope& GetScope() { return m_scope; }
    const char* ClassName() const { return m_className; }

private:
    Scope& m_scope;
    const char* m_className;
};
