#include "ui/single_instance.h"

std::unique_ptr<wxSingleInstanceChecker> AcquireSingleInstance()
{
    auto checker = std::make_unique<wxSingleInstanceChecker>();
    if (!checker->Create("Quorin") && !checker->CreateDefault())
        return checker;  // no lock could be made at all: run rather than refuse to start
    if (checker->IsAnotherRunning())
        return nullptr;
    return checker;
}
