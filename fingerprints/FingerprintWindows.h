#pragma once

// Registers the template transfer, user status and reader enrolment windows (WindowRegistry).
void RegisterFingerprintWindows();
