"""What the install puts below a prefix, as the install test and the package
test both expect it."""


def installed_files(prefix, app_id, docs=True):
    """The installed files below prefix (without its leading "/"), sorted; with
    docs, the copyright file and the changelog too."""
    icons = [f"{prefix}/share/icons/hicolor/{n}x{n}/apps/{app_id}.png" for n in (16, 22, 24, 32, 48, 64, 128, 256)]
    doc = [f"{prefix}/share/doc/messages-verrin/changelog.gz", f"{prefix}/share/doc/messages-verrin/copyright"]
    return sorted([
        f"{prefix}/bin/messages-verrin-setup",
        f"{prefix}/lib/messages-verrin/Messages Verrin.app/Contents/MacOS/Messages Verrin",
        f"{prefix}/lib/messages-verrin/Messages Verrin.app/Contents/MacOS/messages-verrin-tray",
        f"{prefix}/lib/messages-verrin/Messages Verrin.app/Contents/Resources/MenuBarTemplate.png",
        f"{prefix}/lib/systemd/user/{app_id}.service",
        *(doc if docs else []),
        *icons,
        f"{prefix}/share/icons/hicolor/scalable/apps/{app_id}.svg",
        f"{prefix}/share/man/man1/messages-verrin-setup.1.gz",
        f"{prefix}/share/man/man1/messages-verrin.1.gz",
        f"{prefix}/share/metainfo/{app_id}.metainfo.xml",
    ])
