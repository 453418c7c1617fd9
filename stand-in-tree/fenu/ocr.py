"""fenu.ocr: placeholder module."""
