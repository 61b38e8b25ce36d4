// QuilmServices: the background program.
#include "services/runtime/services_main.h"

int main() { return ServicesWinMain(); }
