// page library: core
