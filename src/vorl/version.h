// The version every subcommand of vorl reports.
#ifndef VORL_VORL_VERSION_H
#define VORL_VORL_VERSION_H

constexpr const char kVorlVersion[] = "vorl 0.1.0";

#endif
