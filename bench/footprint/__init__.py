"""The footprint measurement of the built launcher: `python3 bench/footprint --help`."""
