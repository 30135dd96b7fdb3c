#!/usr/bin/env python3
"""Writes the demo shield's canned answers under assets/demo/.

A small online shop in Dakar, seen by its shield over the last three days. Every time is
written relative to BASE, the moment the data pretends to be read at: the program moves all
times so that the newest event is 3 minutes old when it first reads them, which puts BASE
at the reader's own "now". Addresses come from the documentation ranges (RFC 5737, RFC 3849).

    python3 tools/demo/make_demo_data.py
"""

import json
import random
from datetime import datetime, timedelta, timezone
from pathlib import Path

OUT = Path(__file__).resolve().parents[2] / "assets" / "demo"
BASE = datetime(2026, 1, 20, 15, 0, 0, tzinfo=timezone.utc)
rng = random.Random(20260120)


def iso(t):
    return t.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def ago(**kw):
    return BASE - timedelta(**kw)


def later(**kw):
    return BASE + timedelta(**kw)


# ---- actors --------------------------------------------------------------------------------
# The first three non-fingerprint actors are the ones the demo bans at start (from Germany).
ACTORS = [
    # actor, kind, country, requests, last seen (minutes ago), banned_for, level, score
    ("198.51.100.23", "ip", "DE", 4812, 4, "6h", "ban", 96.6),
    ("198.51.100.57", "ip", "DE", 2290, 11, "6h", "ban", 91.2),
    ("198.51.100.88", "ip", "DE", 1733, 26, "6h", "ban", 88.4),
    ("fp:t13d1516h2_8daaf6152771", "fp", "NL", 3120, 3, "", "block", 84.9),
    ("203.0.113.14", "ip", "CN", 1508, 7, "", "block", 79.3),
    ("203.0.113.201", "ip", "RU", 1294, 18, "", "block", 77.0),
    ("192.0.2.45", "ip", "US", 981, 33, "", "challenge", 68.5),
    ("fp:t13d1715h2_5b57614c22b0", "fp", "US", 877, 9, "", "challenge", 64.1),
    ("203.0.113.77", "ip", "VN", 760, 52, "", "challenge", 61.8),
    ("192.0.2.130", "ip", "BR", 644, 71, "", "challenge", 57.2),
    ("2001:db8:41::17", "ip", "IN", 590, 95, "", "throttle", 52.9),
    ("203.0.113.160", "ip", "UA", 512, 14, "", "throttle", 49.5),
    ("fp:t12d1209h1_d34a8e72043a", "fp", "FR", 430, 122, "", "throttle", 44.0),
    ("192.0.2.201", "ip", "GB", 388, 160, "", "throttle", 41.7),
    ("198.51.100.140", "ip", "SN", 305, 6, "", "challenge", 38.3),
    ("198.51.100.171", "ip", "CI", 262, 240, "", "allow", 31.6),
    ("2001:db8:9c::4", "ip", "FR", 214, 300, "", "allow", 27.4),
    ("192.0.2.9", "ip", "NL", 187, 410, "", "allow", 22.8),
    ("203.0.113.99", "ip", "", 150, 520, "", "allow", 18.1),
    ("fp:t13d301000_1d37bd780c83", "fp", "DE", 96, 680, "", "allow", 12.5),
]


def actors():
    return [
        {
            "actor": a,
            "kind": kind,
            "country": cc,
            "requests": req,
            "last_seen": iso(ago(minutes=seen)),
            "banned_for": banned,
            "level": level,
            "score": score,
        }
        for a, kind, cc, req, seen, banned, level, score in ACTORS
    ]


# ---- events --------------------------------------------------------------------------------
# kind, action, severity, title, rule, method, path, detail
TEMPLATES = [
    ("signal", "block", "high", "SQL injection attempt", "SQLI-UNION", "GET",
     "/api/products?id=1%27%20UNION%20SELECT%20password%20FROM%20users--", "UNION SELECT in query parameter id"),
    ("signal", "block", "critical", "SQL injection on login", "SQLI-AUTH-BYPASS", "POST", "/api/login",
     "' OR 1=1 -- in field email"),
    ("signal", "challenge", "medium", "Reflected XSS probe", "XSS-REFLECTED", "GET",
     "/recherche?q=%3Cscript%3Ealert(1)%3C%2Fscript%3E", "script tag in query parameter q"),
    ("signal", "block", "medium", "Path scan", "SCAN-PATHS", "GET", "/.env", "42 missing paths in 60 s"),
    ("signal", "block", "low", "Known scanner user agent", "BOT-UA", "GET", "/wp-login.php", "user agent: sqlmap/1.7"),
    ("signal", "throttle", "low", "Credential stuffing", "CRED-STUFFING", "POST", "/api/login",
     "31 failed sign-ins for 29 accounts in 5 min"),
    ("signal", "block", "high", "Payment webhook probe", "PAY-WEBHOOK-PROBE", "POST",
     "/api/payments/wave/webhook", "unsigned webhook with status=succeeded"),
    ("signal", "challenge", "medium", "Payment webhook probe", "PAY-WEBHOOK-PROBE", "POST",
     "/api/payments/orange-money/webhook", "replayed signature"),
    ("signal", "block", "critical", "Refund above approval threshold", "ADMIN-MONEY-APPROVAL", "POST",
     "/admin/orders/8841/refund", "refund of 1 250 000 XOF held for approval"),
    ("signal", "block", "high", "Forged session token", "ISSUER-FORGED", "GET", "/api/account",
     "token never issued by the application"),
    ("signal", "allow", "info", "Unusual client on internal network", "INTERNAL-DEVIATION", "GET",
     "/admin/exports", "new client family python-requests on bureau-dakar"),
    ("signal", "allow", "info", "Slow POST body", "SLOW-BODY", "POST", "/api/cart", "12 B/s for 40 s"),
    ("decision", "block", "high", "Blocked", "SQLI-UNION", "GET", "/api/products", ""),
    ("decision", "challenge", "medium", "Challenged", "BOT-UA", "GET", "/", ""),
    ("decision", "throttle", "low", "Rate limited", "RATE-LOGIN", "POST", "/api/login", "limit 10/min exceeded"),
    ("decision", "allow", "info", "Back to normal", "RATE-LOGIN", "POST", "/api/login", ""),
    ("ban", "block", "high", "Banned for repeated attacks for 24h0m0s", "AUTO-BAN", "", "", "score above 85"),
    ("ban", "block", "high", "Manual ban by dashboard for 1h30m0s", "", "", "", ""),
    ("ban", "allow", "info", "Unbanned", "", "", "", "ban expired"),
    ("config", "allow", "info", "Rules reloaded", "", "", "", "312 rules, 4 changed"),
    ("geo", "allow", "info", "Geolocation database updated", "", "", "", "DB-IP 2026-01"),
]

# Which actors may cause which template, roughly by how bad they are.
BAD = [a for a in ACTORS if a[7] >= 60]
MID = [a for a in ACTORS if 30 <= a[7] < 60]
LOW = [a for a in ACTORS if a[7] < 30]


def pick_actor(severity):
    pool = BAD if severity in ("critical", "high") else MID if severity in ("medium", "low") else LOW + MID
    return rng.choice(pool)


def events():
    out = []
    # Every template appears at least once; the rest are drawn at random.
    chosen = list(TEMPLATES) + [rng.choice(TEMPLATES[:16]) for _ in range(62 - len(TEMPLATES))]
    rng.shuffle(chosen)
    # Spread over three days, denser towards now; the newest is 3 minutes before BASE.
    offsets = sorted((rng.random() ** 2) * 72 * 3600 for _ in range(len(chosen) - 1))
    offsets = [180] + [max(240, int(o)) for o in offsets]
    for i, (tpl, off) in enumerate(zip(chosen, offsets)):
        kind, action, severity, title, rule, method, path, detail = tpl
        a = pick_actor(severity)
        actor, akind, cc = a[0], a[1], a[2]
        ip = "" if akind == "fp" else actor
        if kind in ("config", "geo"):
            actor, ip, cc = "", "", ""
        ev = {
            "time": iso(ago(seconds=off)),
            "kind": kind,
            "action": action,
            "severity": severity,
            "title": title,
            "rule": rule,
            "actor": actor,
            "ip": ip,
            "country": cc,
            "method": method,
            "path": path,
            "detail": detail,
            "engagement": "",
            "enforced": True,
        }
        # A few events belong to the authorised penetration test, run in observation.
        if kind == "signal" and i % 9 == 4:
            ev["engagement"] = "pentest-2026-01"
            ev["enforced"] = False
        out.append(ev)
    out.sort(key=lambda e: e["time"])
    assert out[-1]["time"] == iso(ago(minutes=3))
    return out


def geo(evs):
    counts = {}
    for e in evs:
        if not e["country"]:
            continue
        c = counts.setdefault(e["country"], {"signals": 0, "bans": 0, "actors": set()})
        if e["kind"] == "ban":
            c["bans"] += 1
        else:
            c["signals"] += 1
        c["actors"].add(e["actor"])
    for a in ACTORS[:3]:
        counts[a[2]]["bans"] += 1
    rows = [
        {"country": cc, "signals": c["signals"] * 7, "bans": c["bans"], "actors": len(c["actors"])}
        for cc, c in counts.items()
    ]
    rows.sort(key=lambda r: (-(r["signals"] + r["bans"]), r["country"]))
    return {"enabled": True, "release": "2026-01", "range": "24h", "countries": rows}


def overview():
    return {
        "requests": 184220,
        "blocked": 1312,
        "challenged": 486,
        "throttled": 221,
        "rate_limited": 97,
        "bans_active": 0,
        "money": 4,
        "actors": len(ACTORS),
        "mode": "enforce",
        "uptime": "",
        "version": "1.8.2",
        "network": {"latest": "1.9.0", "update_available": True},
    }


def approvals():
    def item(i, amount, method, path, user, ip, created, expires, status, by="", result=0, detail=""):
        return {
            "id": f"apr_{i}",
            "amount": amount,
            "method": method,
            "path": path,
            "user": user,
            "ip": ip,
            "created": iso(created),
            "expires": iso(expires),
            "status": status,
            "decided_by": by,
            "result_status": result,
            "detail": detail,
        }

    return {
        "enabled": True,
        "items": [
            item("7f3a21", 1250000, "POST", "/admin/orders/8841/refund", "fatou.diop", "10.20.4.17",
                 ago(minutes=6), later(minutes=24), "pending",
                 detail="Remboursement de la commande 8841 vers un autre numéro Wave"),
            item("7f3a1c", 480000, "POST", "/admin/payouts", "", "198.51.100.140",
                 ago(minutes=12), later(minutes=18), "pending", detail="Virement fournisseur"),
            item("7f39e0", 95000, "POST", "/admin/orders/8790/refund", "moussa.ba", "10.20.4.22",
                 ago(hours=3), ago(hours=2, minutes=30), "done", "phone iPhone de Awa", 200),
            item("7f39b2", 2100000, "POST", "/admin/payouts", "moussa.ba", "10.20.4.22",
                 ago(hours=5), ago(hours=4, minutes=30), "rejected", "dashboard"),
            item("7f3977", 350000, "PUT", "/admin/merchants/12/iban", "", "203.0.113.201",
                 ago(hours=9), ago(hours=8, minutes=30), "expired"),
            item("7f3940", 60000, "POST", "/admin/orders/8702/refund", "fatou.diop", "10.20.4.17",
                 ago(hours=20), ago(hours=19, minutes=30), "failed", "dashboard", 502),
            item("7f3901", 15000, "POST", "/admin/orders/8655/refund", "fatou.diop", "10.20.4.17",
                 ago(days=1, hours=2), ago(days=1, hours=1, minutes=30), "approved", "phone Mac de Moussa"),
        ],
    }


def issuer():
    return {
        "enabled": True,
        "enforcing": True,
        "reason_key": "",
        "reason": "",
        "users": 1284,
        "last_push": iso(ago(minutes=2)),
        "failed": 3,
        "checks": 942,
        "forged_24h": 17,
        "hook": "/hooks/quellmarch/login",
    }


def internal():
    return [
        {
            "id": "bureau-dakar",
            "name": "bureau-dakar",
            "cidrs": ["10.20.0.0/16", "2001:db8:20::/48"],
            "learning": False,
            "learn_until": iso(ago(days=12)),
            "on_deviation": "challenge",
            "requests": 48210,
            "ua_families": [
                {"value": "Chrome", "count": 31240},
                {"value": "Firefox", "count": 9120},
                {"value": "Safari", "count": 5410},
                {"value": "curl", "count": 1820},
                {"value": "python-requests", "count": 620},
            ],
            "path_prefixes": [
                {"value": "/admin", "count": 22100},
                {"value": "/api/orders", "count": 14800},
                {"value": "/api/products", "count": 8700},
                {"value": "/admin/exports", "count": 2610},
            ],
        },
        {
            "id": "backoffice",
            "name": "backoffice",
            "cidrs": ["192.168.50.0/24"],
            "learning": True,
            "learn_until": iso(later(hours=14)),
            "on_deviation": "block",
            "requests": 3920,
            "ua_families": [
                {"value": "Go-http-client", "count": 2900},
                {"value": "curl", "count": 1020},
            ],
            "path_prefixes": [
                {"value": "/api/payments", "count": 2480},
                {"value": "/internal/stock", "count": 1440},
            ],
        },
    ]


def incidents():
    d3 = ago(hours=40)
    n3 = d3 + timedelta(hours=7)
    d2 = ago(hours=5)
    d1 = ago(days=9)
    n1 = d1 + timedelta(hours=4)
    return {
        "enabled": True,
        "auto": True,
        "open": 2,
        "late": 1,
        "incidents": [
            {
                "id": "INC-2026-003",
                "title": "Fraude sur le webhook de paiement Wave",
                "severity": "major",
                "status": "open",
                "detected_at": iso(d3),
                "last_seen": iso(ago(minutes=40)),
                "events": 214,
                "unblocked": 3,
                "opened_by": "quellmarch",
                "engagement": "",
                "off_perimeter": True,
                "nature": "Notifications de paiement forgées envoyées au webhook Wave pour valider des commandes non payées.",
                "origin": ["Adresses d'hébergeurs en Allemagne", "Signature rejouée d'une notification réelle"],
                "systems": ["Boutique en ligne", "Webhook de paiement Wave"],
                "measures": ["Webhook limité aux adresses de l'opérateur", "Commandes concernées suspendues",
                             "Trois adresses bannies"],
                "rules": {"PAY-WEBHOOK-PROBE": 188, "AUTO-BAN": 3, "SQLI-UNION": 23},
                "notices": [
                    {"stage": "notice", "due": iso(d3 + timedelta(hours=10)), "sent_at": iso(n3),
                     "sent_by": "phone iPhone de Awa", "late": False},
                    {"stage": "declaration", "due": iso(d3 + timedelta(hours=36)), "sent_by": "", "late": True},
                    {"stage": "detailed_report", "due": iso(n3 + timedelta(hours=72)), "sent_by": "", "late": False},
                    {"stage": "post_incident", "due": iso(n3 + timedelta(hours=72, days=30)), "sent_by": "",
                     "late": False},
                ],
                "notes": [
                    {"time": iso(d3 + timedelta(hours=1)), "by": "quellmarch",
                     "text": "Incident ouvert automatiquement : attaque critique sur le webhook de paiement."},
                    {"time": iso(d3 + timedelta(hours=6)), "by": "dashboard",
                     "text": "Wave confirme trois transactions inconnues de leur côté. Remboursements bloqués."},
                    {"time": iso(ago(hours=2)), "by": "phone iPhone de Awa",
                     "text": "Déclaration en cours de rédaction avec le service juridique."},
                ],
            },
            {
                "id": "INC-2026-002",
                "title": "Bourrage d'identifiants sur la connexion",
                "severity": "significant",
                "status": "open",
                "detected_at": iso(d2),
                "last_seen": iso(ago(minutes=15)),
                "events": 96,
                "unblocked": 12,
                "opened_by": "dashboard",
                "engagement": "",
                "off_perimeter": False,
                "nature": "Essais de mots de passe en série sur des comptes clients.",
                "origin": ["Réseau de proxys résidentiels"],
                "systems": ["Connexion client"],
                "measures": ["Limitation à 10 essais par minute", "Défi pour les clients inconnus"],
                "rules": {"CRED-STUFFING": 84, "RATE-LOGIN": 12},
                "notices": [
                    {"stage": "notice", "due": iso(d2 + timedelta(hours=10)), "sent_by": "", "late": False},
                    {"stage": "declaration", "due": iso(d2 + timedelta(hours=36)), "sent_by": "", "late": False},
                ],
                "notes": [
                    {"time": iso(d2 + timedelta(minutes=20)), "by": "dashboard",
                     "text": "12 comptes ont reçu une connexion réussie : réinitialisation demandée."},
                ],
            },
            {
                "id": "INC-2026-001",
                "title": "Test d'intrusion trimestriel",
                "severity": "minor",
                "status": "closed",
                "detected_at": iso(d1),
                "last_seen": iso(d1 + timedelta(hours=6)),
                "closed_at": iso(d1 + timedelta(days=2)),
                "events": 412,
                "unblocked": 0,
                "opened_by": "quellmarch",
                "engagement": "pentest-2026-01",
                "off_perimeter": False,
                "nature": "Mission autorisée de test d'intrusion sur la boutique.",
                "origin": ["Prestataire mandaté"],
                "systems": ["Boutique en ligne", "API"],
                "measures": ["Aucune : mission autorisée"],
                "rules": {"SQLI-UNION": 160, "XSS-REFLECTED": 142, "SCAN-PATHS": 110},
                "notices": [
                    {"stage": "notice", "due": iso(d1 + timedelta(hours=10)), "sent_at": iso(n1),
                     "sent_by": "dashboard", "late": False},
                ],
                "notes": [
                    {"time": iso(d1 + timedelta(days=2)), "by": "dashboard",
                     "text": "Rapport du prestataire reçu, aucune faille exploitable."},
                ],
            },
        ],
        "integrity": {"ok": True, "entries": 1342, "broken_at": 0, "reason": ""},
    }


def write(name, value):
    (OUT / name).write_text(json.dumps(value, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    evs = events()
    write("events.json", evs)
    write("actors.json", actors())
    write("geo.json", geo(evs))
    write("overview.json", overview())
    write("approvals.json", approvals())
    write("issuer.json", issuer())
    write("internal.json", internal())
    write("incidents.json", incidents())
    kinds = sorted({e["kind"] for e in evs})
    print(f"{len(evs)} events ({', '.join(kinds)}), {len(ACTORS)} actors")


if __name__ == "__main__":
    main()
