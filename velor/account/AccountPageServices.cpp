#include "account/MacAccountPageServices.h"

namespace {
MacAccountPageServices &installed()
{
    static MacAccountPageServices services;
    return services;
}
} // namespace

void MacAccountPageServices::install(MacAccountPageServices services) { installed() = std::move(services); }

const MacAccountPageServices &MacAccountPageServices::current() { return installed(); }
