def test_settings_placeholder():
    assert True
