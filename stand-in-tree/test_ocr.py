def test_ocr_placeholder():
    assert True
