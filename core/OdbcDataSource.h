#pragma once

struct ProgramSettings;

// Registers the user data source "PortavoDSN" for the program's database, so that report and outside
// tools can read it. Never carries a password. False when the registration failed.
bool CreateDSN(const ProgramSettings& settings);
