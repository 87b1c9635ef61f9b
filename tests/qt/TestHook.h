// Test builds only: reports what the tests cannot read through X, as JSON lines on stdout.
#pragma once

// Each message box is reported when it shows; the line "dump" on stdin reports the identifier
// window's widgets.
void InstallTestHook();
