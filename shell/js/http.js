// page library: http
