// Registers the GUI library's resource bundles (style sheet, images, icons, translations). A
// static library's bundles stay unlinked unless something names them, so the program and the
// tests call this once before the first window. Idempotent; GUI thread.
#pragma once

void InitGuiResources();
