#pragma once
// The program's resource package "kzrqj_r100" (from the program folder) in
// the application's package for as long as the scope lives. A test that
// found the application's package empty leaves it empty again, so the tests
// after it in the same process see what they would see alone: with the
// package, a run draws the sky dome and its default pictures, and overlays
// find their atlases.
#include "core/app/app_base.h"
#include "core/store/resource_package.h"

namespace kzr_test {

class ProgramPackageScope {
public:
    ProgramPackageScope()
        : m_wasEmpty(CAppBase::Get()->GetResource()->FirstEntry() == nullptr),
          m_loaded(CAppBase::Get()->GetResource()->Load(u"kzrqj_r100", false, nullptr) == S_OK)
    {
    }
    ~ProgramPackageScope()
    {
        if (m_wasEmpty)
            CAppBase::Get()->GetResource()->Destruct();
    }
    ProgramPackageScope(const ProgramPackageScope&) = delete;
    ProgramPackageScope& operator=(const ProgramPackageScope&) = delete;

    bool Loaded() const { return m_loaded; }

private:
    bool m_wasEmpty;
    bool m_loaded;
};

} // namespace kzr_test
