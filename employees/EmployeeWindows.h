#pragma once

// Registers the windows of the employee master and user transfer (WindowRegistry).
void RegisterEmployeeWindows();
