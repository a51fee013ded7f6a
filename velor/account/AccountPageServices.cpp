/*
 * Holds one process-wide set of services, empty on first use; install() replaces it whole, also
 * behind references already handed out.
 */
#include "account/AccountPageServices.h"

namespace {
AccountPageServices &installed()
{
    static AccountPageServices services;
    return services;
}
} // namespace

void AccountPageServices::install(AccountPageServices services) { installed() = std::move(services); }

const AccountPageServices &AccountPageServices::current() { return installed(); }
