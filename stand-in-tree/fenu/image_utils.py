"""fenu.image_utils: placeholder module."""
