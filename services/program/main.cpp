#include "services/services_main.h"

int main() { return ServicesWinMain(); }
