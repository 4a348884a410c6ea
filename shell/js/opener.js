// page library: opener
