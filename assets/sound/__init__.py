"""Sound generators: effects.py synthesises the short effects from numbers;
music.py renders the tune in music/bgm.abc to a seamless loop."""
