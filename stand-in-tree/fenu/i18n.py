"""fenu.i18n: placeholder module."""
