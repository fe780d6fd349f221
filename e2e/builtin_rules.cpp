// Prints the rules built into the app, for desktop tests that hand the app
// the same rules with the service's addresses moved to a local fake.
#include <cstdio>

#include "rules/builtin.h"

int main() { return std::fputs(zevo::builtin_rules_text().c_str(), stdout) < 0 ? 1 : 0; }
