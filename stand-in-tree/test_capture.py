def test_capture_placeholder():
    assert True
