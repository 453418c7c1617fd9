def test_config_placeholder():
    assert True
