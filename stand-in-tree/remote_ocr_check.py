"""Sends one image to a remote OCR service and prints the text."""
import sys

print('usage: remote_ocr_check.py URL IMAGE', file=sys.stderr)
