// Where the program's web services live. Each service's base address is a built-in setting that
// the environment variable TESSARY_<SERVICE>_SITE replaces when it is set and not empty, so that
// tests (and a machine behind its own mirror) can point a client elsewhere; and
// TESSARY_SERVICES_CA_FILE names a PEM file of authorities that every service client trusts
// instead of the system's store (tests use their own authority).
#pragma once

#include <string>
#include <string_view>

namespace tessary::services {

// The base address of the service `name` ("PLAID" reads TESSARY_PLAID_SITE): the variable's
// value without trailing "/", or `built_in` when the variable is unset or empty.
std::string site(std::string_view name, std::string_view built_in);

// The PEM file of TESSARY_SERVICES_CA_FILE; empty (the system's store) when unset.
std::string ca_file();

}  // namespace tessary::services
