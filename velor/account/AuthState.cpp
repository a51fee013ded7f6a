/*
 * Compares sign-in states by account: a missing token matches only another missing one, and
 * account keys are compared only when the tokens differ.
 */
#include "account/AuthState.h"

#include "network/SessionKeychain.h"

bool operator==(const AuthState &a, const AuthState &b)
{
    if (!a.m_sessionToken || !b.m_sessionToken)
        return a.m_sessionToken.has_value() == b.m_sessionToken.has_value();
    if (*a.m_sessionToken == *b.m_sessionToken)
        return true;
    return SessionKeychain::accountKey(*a.m_sessionToken) == SessionKeychain::accountKey(*b.m_sessionToken);
}
