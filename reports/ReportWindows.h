#pragma once

// Registers the four report windows (WindowRegistry).
void RegisterReportWindows();
