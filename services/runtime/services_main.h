// The entry of the services program: single instance, the managers in their start-up order,
// the hidden worker window and its message loop, then the teardown in its fixed order.
#pragma once

// -1 when another instance runs, else the exit code of the loop's final WM_QUIT.
int ServicesWinMain();
