// page library: global-shortcut
