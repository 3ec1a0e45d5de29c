-- Demonstration data of scripts/run.sh: 40 articles with their codes, a
-- few member accounts beside the till's own accounts Kasse and Inventur, and
-- completed sales, deliveries (one an inventory correction) and bookings of
-- the last days. Written in SQL that both engines accept;
-- mkdb --data runs it in one transaction and binds :DAYS_AGO_n and
-- :HOURS_AGO_n to the moment of set-up minus n days or hours.
INSERT INTO ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, BESTAND, EINHEIT, EINKAUFSPREIS, VERKAUFSPREIS, PARTYPREIS) VALUES
  (1, 'Pils 0,3 l', 'Bier', 48, 24, 0.55, 1.50, 2.00),
  (2, 'Weißbier 0,5 l', 'Bier', 20, 20, 0.85, 2.20, 2.80),
  (3, 'Cola 0,33 l', 'Alkoholfrei', 24, 24, 0.40, 1.20, 1.50),
  (4, 'Wasser 0,5 l', 'Alkoholfrei', 36, 12, 0.20, 0.80, 0),
  (5, 'Brezel', 'Snacks', 10, 1, 0.30, 1.00, 1.20),
  (6, 'Kaffee', NULL, 0, 1, 0.10, 1.00, 1.00);
INSERT INTO ARTIKEL_CODE (ID, CODE, ARTIKEL) VALUES
  (1, '4000000000013', 1),
  (2, '4000000000020', 2),
  (3, '4000000000037', 3),
  (4, '4000000000044', 4),
  (5, '2666000000013', 5),
  (6, '2666000000020', 6),
  (7, 'KAFFEE', 6);
INSERT INTO MITARBEITER (ID, CODE, NAME, USERNAME, KONTOSTAND, MAX_KREDIT) VALUES
  (1, '20000011', 'Anna Berger', NULL, 0, 50),
  (2, '20000028', 'Jürgen Schulz', NULL, 12.50, NULL),
  (3, '20000035', 'Thekendienst', NULL, 0, 0),
  (4, '', 'Kasse', NULL, NULL, NULL),
  (5, '1', 'Inventur', NULL, NULL, NULL);
INSERT INTO VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) VALUES
  (1, :DAYS_AGO_3, 4.50, 4, 0, 1),
  (2, :DAYS_AGO_2, 6.60, 1, 0, 1),
  (3, :DAYS_AGO_1, 8.40, 4, 1, 1),
  (4, :HOURS_AGO_5, 2.40, 2, 0, 1),
  (5, :HOURS_AGO_2, 5.00, 4, 0, 1);
INSERT INTO VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) VALUES
  (1, 1, 1, 3),
  (2, 2, 2, 3),
  (3, 3, 1, 3),
  (4, 3, 5, 2),
  (5, 4, 3, 2),
  (6, 5, 1, 2),
  (7, 5, 6, 2);
INSERT INTO LIEFERUNG (ID, DATUM, INVENTUR) VALUES
  (1, :DAYS_AGO_6, 0),
  (2, :DAYS_AGO_2, 0),
  (3, :DAYS_AGO_1, 1);
INSERT INTO LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) VALUES
  (1, 1, 1, 48),
  (2, 1, 3, 24),
  (3, 1, 5, 20),
  (4, 2, 2, 20),
  (5, 2, 4, 12),
  (6, 3, 5, -1),
  (7, 3, 3, 2);
INSERT INTO BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) VALUES
  (1, :DAYS_AGO_4, 1, 4, 20.00),
  (2, :DAYS_AGO_1, 2, 4, 10.00),
  (3, :HOURS_AGO_23, 4, 5, 0.50);
-- More articles, so that the product buttons fill the pad of a large screen.
INSERT INTO ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, BESTAND, EINHEIT, EINKAUFSPREIS, VERKAUFSPREIS, PARTYPREIS) VALUES
  (7, 'Export 0,5 l', 'Bier', 24, 1, 0.72, 1.80, 2.20),
  (8, 'Alt 0,3 l', 'Bier', 24, 1, 0.64, 1.60, 1.90),
  (9, 'Kölsch 0,2 l', 'Bier', 24, 1, 0.56, 1.40, 1.70),
  (10, 'Radler 0,5 l', 'Bier', 24, 1, 0.80, 2.00, 2.40),
  (11, 'Alkoholfreies Bier 0,5 l', 'Bier', 24, 1, 0.76, 1.90, 2.30),
  (12, 'Bock 0,5 l', 'Bier', 24, 1, 0.96, 2.40, 2.90),
  (13, 'Dunkles 0,5 l', 'Bier', 24, 1, 0.88, 2.20, 2.60),
  (14, 'Pils 0,5 l', 'Bier', 24, 1, 0.92, 2.30, 2.80),
  (15, 'Apfelschorle 0,33 l', 'Alkoholfrei', 24, 1, 0.52, 1.30, 1.60),
  (16, 'Orangensaft 0,2 l', 'Alkoholfrei', 24, 1, 0.48, 1.20, 1.40),
  (17, 'Limonade 0,33 l', 'Alkoholfrei', 24, 1, 0.48, 1.20, 1.40),
  (18, 'Spezi 0,33 l', 'Alkoholfrei', 24, 1, 0.52, 1.30, 1.60),
  (19, 'Tonic 0,2 l', 'Alkoholfrei', 24, 1, 0.44, 1.10, 1.30),
  (20, 'Wasser still 0,5 l', 'Alkoholfrei', 24, 1, 0.32, 0.80, 1.00),
  (21, 'Eistee 0,33 l', 'Alkoholfrei', 24, 1, 0.52, 1.30, 1.60),
  (22, 'Rotwein 0,2 l', 'Wein', 24, 1, 1.12, 2.80, 3.40),
  (23, 'Weißwein 0,2 l', 'Wein', 24, 1, 1.12, 2.80, 3.40),
  (24, 'Rosé 0,2 l', 'Wein', 24, 1, 1.12, 2.80, 3.40),
  (25, 'Sekt 0,1 l', 'Wein', 24, 1, 1.00, 2.50, 3.00),
  (26, 'Weinschorle 0,25 l', 'Wein', 24, 1, 0.88, 2.20, 2.60),
  (27, 'Korn 2 cl', 'Spirituosen', 24, 1, 0.60, 1.50, 1.80),
  (28, 'Obstler 2 cl', 'Spirituosen', 24, 1, 0.72, 1.80, 2.20),
  (29, 'Kräuterlikör 2 cl', 'Spirituosen', 24, 1, 0.80, 2.00, 2.40),
  (30, 'Whisky 4 cl', 'Spirituosen', 24, 1, 1.60, 4.00, 4.80),
  (31, 'Tee', 'Heißgetränke', 24, 1, 0.40, 1.00, 1.20),
  (32, 'Cappuccino', 'Heißgetränke', 24, 1, 0.64, 1.60, 1.90),
  (33, 'Kakao', 'Heißgetränke', 24, 1, 0.56, 1.40, 1.70),
  (34, 'Glühwein', 'Heißgetränke', 24, 1, 1.00, 2.50, 3.00),
  (35, 'Chips', 'Snacks', 24, 1, 0.48, 1.20, 1.40),
  (36, 'Erdnüsse', 'Snacks', 24, 1, 0.40, 1.00, 1.20),
  (37, 'Bockwurst', 'Snacks', 24, 1, 1.00, 2.50, 3.00),
  (38, 'Frikadelle', 'Snacks', 24, 1, 0.88, 2.20, 2.60),
  (39, 'Käsebrot', 'Snacks', 24, 1, 0.80, 2.00, 2.40),
  (40, 'Schokoriegel', 'Snacks', 24, 1, 0.40, 1.00, 1.20);
INSERT INTO ARTIKEL_CODE (ID, CODE, ARTIKEL) VALUES
  (8, '4000000000075', 7),
  (9, '2666000000082', 8),
  (10, '4000000000099', 9),
  (11, '4000000000105', 10),
  (12, '4000000000112', 11),
  (13, '2666000000129', 12),
  (14, '4000000000136', 13),
  (15, '4000000000143', 14),
  (16, '4000000000150', 15),
  (17, '2666000000167', 16),
  (18, '4000000000174', 17),
  (19, '4000000000181', 18),
  (20, '4000000000198', 19),
  (21, '2666000000204', 20),
  (22, '4000000000211', 21),
  (23, '4000000000228', 22),
  (24, '4000000000235', 23),
  (25, '2666000000242', 24),
  (26, '4000000000259', 25),
  (27, '4000000000266', 26),
  (28, '4000000000273', 27),
  (29, '2666000000280', 28),
  (30, '4000000000297', 29),
  (31, '4000000000303', 30),
  (32, '4000000000310', 31),
  (33, '2666000000327', 32),
  (34, '4000000000334', 33),
  (35, '4000000000341', 34),
  (36, '4000000000358', 35),
  (37, '2666000000365', 36),
  (38, '4000000000372', 37),
  (39, '4000000000389', 38),
  (40, '4000000000396', 39),
  (41, '2666000000402', 40);
INSERT INTO config (entry_name, string_value) VALUES ('Organisation', 'Nordstadt-Verein');
