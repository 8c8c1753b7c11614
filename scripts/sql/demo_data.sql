-- Demo data for acerto: two branches, the last 30 days up to today, generated
-- relative to CURDATE() so a search for today always finds rows. Deterministic
-- (own pseudo-random sequence), so every load gives the same rows for a day.
-- Load after schema.sql with: mariadb --default-character-set=utf8mb4 DB < demo_data.sql
-- (the file is UTF-8; the server converts the accents into the latin1 tables).

SET NAMES utf8mb4;

INSERT INTO grupo (grupo_id, descricao, controlado, apagado) VALUES
  (1, 'Medicamentos em geral', 'N', 'N'),
  (2, 'Psicotrópicos (lista B1)', 'S', 'N'),
  (3, 'Controle especial (lista C1)', 'S', 'N'),
  (4, 'Antimicrobianos', 'S', 'N'),
  (5, 'Entorpecentes (lista A)', 'S', 'N'),
  (6, 'Perfumaria e higiene', 'N', 'N'),
  (7, 'Retinoides (lista C2) - antigo', 'S', 'S'),
  (8, 'Fitoterápicos', NULL, 'N');

-- 101..116 controlled, 201..209 not; 301 is deleted, 302 sits in a deleted
-- group, 303 in a group whose controlled flag is missing.
INSERT INTO produto (produto_id, grupo_id, descricao, codigo_barras, preco_venda, apagado) VALUES
  (101, 2, 'Clonazepam 2mg 30 comprimidos', '7896004703398', 18.90, 'N'),
  (102, 2, 'Rivotril 2,5mg/ml Gotas 20ml', '7896226502915', 24.35, 'N'),
  (103, 2, 'Alprazolam 0,5mg 30 comprimidos', '7896422506120', 21.40, 'N'),
  (104, 2, 'Diazepam 10mg 20 comprimidos', '7896714200897', 7.85, 'N'),
  (105, 2, 'Zolpidem 10mg 20 comprimidos revestidos', '7896004713304', 39.90, 'N'),
  (106, 3, 'Fluoxetina 20mg 30 cápsulas', '7896181925309', 16.20, 'N'),
  (107, 3, 'Sertralina 50mg 30 comprimidos', '7896714252605', 32.75, 'N'),
  (108, 3, 'Escitalopram 10mg 30 comprimidos', '7896004717807', 45.10, 'N'),
  (109, 3, 'Carbamazepina 200mg 20 comprimidos', '7896261000919', 12.60, 'N'),
  (110, 4, 'Amoxicilina 500mg 21 cápsulas', '7896714219806', 19.99, 'N'),
  (111, 4, 'Azitromicina 500mg 3 comprimidos', '7896004728605', 22.50, 'N'),
  (112, 4, 'Cefalexina 500mg 8 cápsulas', '7896004734509', 17.30, 'N'),
  (113, 4, 'Ciprofloxacino 500mg 14 comprimidos', '7896112130611', 28.40, 'N'),
  (114, 5, 'Tramadol 50mg 10 cápsulas', '7896422504317', 26.80, 'N'),
  (115, 5, 'Codeína + Paracetamol 30mg/500mg 12 comprimidos', '7896026301435', 31.15, 'N'),
  (116, 5, 'Metilfenidato 10mg Caixa com 30 Comprimidos Revestidos Liberação Lenta', '7896658001031', 54.90, 'N'),
  (201, 1, 'Dipirona Sódica 500mg 10 comprimidos', '7896422505025', 4.50, 'N'),
  (202, 1, 'Paracetamol 750mg 20 comprimidos', '7896004701219', 8.99, 'N'),
  (203, 1, 'Losartana Potássica 50mg 30 comprimidos', '7896714211404', 11.70, 'N'),
  (204, 1, 'Omeprazol 20mg 28 cápsulas', '7896004711225', 15.40, 'N'),
  (205, 1, 'Soro Fisiológico 0,9% 500ml', '7898148290063', 6.25, 'N'),
  (206, 6, 'Protetor Solar FPS 50 120ml', '7891010249342', 59.90, 'N'),
  (207, 6, 'Shampoo Anticaspa 200ml', '7891150037885', 23.45, 'N'),
  (208, 1, 'Vitamina C 1g Efervescente 10 comprimidos', '7896016806094', 12.10, 'N'),
  (209, 8, 'Maracujá + Passiflora Xarope 150ml', '7896004700823', 18.00, 'N'),
  (301, 2, 'Bromazepam 3mg 30 comprimidos (fora de linha)', '7896004700014', 14.20, 'S'),
  (302, 7, 'Isotretinoína 20mg 30 cápsulas', '7896658000249', 189.00, 'N'),
  (303, 8, 'Valeriana 50mg 20 drágeas', '7896004760018', 13.30, 'N');

INSERT INTO medico (medico_id, nome, crm, uf, apagado) VALUES
  (1, 'Dr. José Araújo', '52341', 'SP', 'N'),
  (2, 'Dra. Lúcia Magalhães', '78120', 'SP', 'N'),
  (3, 'Dr. Antônio Brandão Simões', '40987', 'MG', 'N'),
  (4, 'Dra. Fernanda Ribeiro Gonçalves', '112358', 'SP', 'N'),
  (5, 'Dr. Sérgio Guimarães Lima', '66301', 'RJ', 'N'),
  (6, 'Dra. Maria das Graças Albuquerque Simões', '90412', 'PE', 'N'),
  (7, 'Dr. João Batista Conceição', '23876', 'SP', 'N'),
  (8, 'Dra. Márcia Assunção', '31415', 'SP', 'S');

-- Buyers drawn by the generator.
CREATE TEMPORARY TABLE demo_comprador (
  n INT PRIMARY KEY,
  nome VARCHAR(40),
  documento VARCHAR(20)
) DEFAULT CHARSET=latin1;
INSERT INTO demo_comprador VALUES
  (0, 'João da Conceição', '12.345.678-9'),
  (1, 'Maria Antônia Gonçalves', '23.456.789-0'),
  (2, 'José Luís Patrício', '34.567.890-1'),
  (3, 'Ana Cláudia Brandão', '45.678.901-2'),
  (4, 'Sebastião Araújo Neto', '56.789.012-3'),
  (5, 'Luíza Fátima Gonçalves', '67.890.123-4'),
  (6, 'Conceição Aparecida de Sá Guimarães Melo', '78.901.234-5'),
  (7, 'Raimundo Nonato da Conceição Figueiredo', '89.012.345-6'),
  (8, 'Íris Côrtes', '90.123.456-7'),
  (9, 'Thaís Helena Guimarães', '01.234.567-8'),
  (10, 'André Luiz Magalhães', '11.223.344-5'),
  (11, 'Cecília Assunção Ribeiro', '22.334.455-6');

DELIMITER $$

-- A small linear congruential generator: RAND() cannot be seeded for a
-- whole session, and the demo should look the same on every load.
CREATE FUNCTION demo_rand(n INT) RETURNS INT NOT DETERMINISTIC NO SQL
BEGIN
  SET @demo_seed = (@demo_seed * 1103515245 + 12345) % 2147483648;
  RETURN (@demo_seed DIV 65536) % n;
END$$

-- A sale line, with its prescription and controlled-sale records when the
-- product is controlled and the operation is a sale or a return.
CREATE PROCEDURE demo_linha(p_filial INT, p_dafilial INT, p_numlanc BIGINT, p_oper INT,
                            p_momento DATETIME, p_usuario VARCHAR(20), p_rec_filial INT,
                            p_medico INT, p_comprador INT)
BEGIN
  DECLARE v_prod INT;
  DECLARE v_qt INT;
  DECLARE v_ctrl CHAR(1);
  DECLARE v_mov BIGINT;
  DECLARE v_qtde INT;
  DECLARE v_r INT;

  IF demo_rand(100) < 65 THEN
    SET v_prod = 101 + demo_rand(16);
  ELSE
    SET v_prod = 201 + demo_rand(9);
  END IF;
  SET v_r = demo_rand(100);
  SET v_qt = IF(v_r < 70, 1, IF(v_r < 92, 2, 3));

  INSERT INTO movment (filial_id, dafilial_id, numlanc, produto_id, oper, quanti_uni,
                       valor_unit, data_hora, usuario)
  SELECT p_filial, p_dafilial, p_numlanc, v_prod, p_oper, v_qt, preco_venda, p_momento, p_usuario
  FROM produto WHERE produto_id = v_prod;
  SET v_mov = LAST_INSERT_ID();

  SELECT g.controlado INTO v_ctrl
  FROM produto p JOIN grupo g ON g.grupo_id = p.grupo_id WHERE p.produto_id = v_prod;

  -- Sales and returns of controlled products carry the records; now and
  -- then another kind of operation has them too, by an operator's mistake.
  IF v_ctrl = 'S' AND (p_oper IN (2, 3, 7) OR demo_rand(100) < 25) THEN
    SET v_r = demo_rand(100);
    SET v_qtde = CASE
      WHEN v_r < 8 THEN NULL
      WHEN v_r < 12 THEN v_qt + 1
      WHEN v_r < 15 THEN 0
      WHEN v_r < 18 THEN v_qt * 10
      ELSE v_qt END;
    INSERT INTO venda_receita (movment_id, filial_id, medico_id, numero, qtde, data_receita, tipo_receita)
    VALUES (v_mov, p_rec_filial, p_medico, LPAD(100000 + demo_rand(900000), 6, '0'), v_qtde,
            DATE(p_momento) - INTERVAL demo_rand(20) DAY, IF(v_prod <= 105, 'B', 'C'));
    -- A second prescription for the same line, as happens with split boxes.
    IF demo_rand(100) < 3 THEN
      INSERT INTO venda_receita (movment_id, filial_id, medico_id, numero, qtde, data_receita, tipo_receita)
      VALUES (v_mov, p_rec_filial, 1 + demo_rand(7), LPAD(100000 + demo_rand(900000), 6, '0'), 1,
              DATE(p_momento), 'C');
    END IF;
    -- Some lines never got their controlled-sale record.
    IF demo_rand(100) >= 4 THEN
      INSERT INTO venda_sngpc (movment_id, filial_id, comprador_nome, comprador_documento,
                               comprador_orgao, comprador_uf, enviado)
      SELECT v_mov, p_rec_filial, nome, documento, 'SSP', 'SP', IF(p_momento < CURDATE(), 'S', 'N')
      FROM demo_comprador WHERE n = p_comprador;
    END IF;
  END IF;
END$$

CREATE PROCEDURE demo_gerar()
BEGIN
  DECLARE v_dia INT DEFAULT 29;
  DECLARE v_filial INT;
  DECLARE v_venda INT;
  DECLARE v_vendas INT;
  DECLARE v_linha INT;
  DECLARE v_linhas INT;
  DECLARE v_oper INT;
  DECLARE v_r INT;
  DECLARE v_dafilial INT;
  DECLARE v_rec_filial INT;
  DECLARE v_momento DATETIME;
  DECLARE v_usuario VARCHAR(20);
  DECLARE v_medico INT;
  DECLARE v_comprador INT;
  DECLARE v_numlanc BIGINT;
  DECLARE v_n1 BIGINT DEFAULT 184200;
  DECLARE v_n2 BIGINT DEFAULT 273900;

  SET @demo_seed = 20240611;
  START TRANSACTION;
  WHILE v_dia >= 0 DO
    SET v_filial = 1;
    WHILE v_filial <= 2 DO
      SET v_vendas = 6 + demo_rand(9);
      SET v_venda = 0;
      WHILE v_venda < v_vendas DO
        IF v_filial = 1 THEN
          SET v_n1 = v_n1 + 1;
          SET v_numlanc = v_n1;
        ELSE
          SET v_n2 = v_n2 + 1;
          SET v_numlanc = v_n2;
        END IF;
        SET v_momento = (CURDATE() - INTERVAL v_dia DAY) + INTERVAL (8 * 3600 + demo_rand(14 * 3600)) SECOND;
        SET v_r = demo_rand(100);
        SET v_oper = CASE
          WHEN v_r < 50 THEN 2
          WHEN v_r < 74 THEN 3
          WHEN v_r < 84 THEN 7
          WHEN v_r < 88 THEN 1
          WHEN v_r < 94 THEN 4
          WHEN v_r < 97 THEN 5
          ELSE 6 END;
        SET v_usuario = ELT(1 + demo_rand(5), 'CAIXA01', 'CAIXA02', 'MARCIA', 'JOAO.P', 'GERENTE');
        SET v_dafilial = NULL;
        SET v_rec_filial = v_filial;
        IF v_oper = 4 THEN
          -- A transfer: received by this branch from the other one.
          SET v_dafilial = 3 - v_filial;
        ELSEIF v_filial = 2 AND demo_rand(100) < 12 THEN
          -- Branch 2 sold from branch 1's stock; the records are usually
          -- kept by branch 1.
          SET v_dafilial = 1;
          SET v_rec_filial = IF(demo_rand(100) < 75, 1, 2);
        END IF;
        -- One buyer and, mostly, one prescriber per sale.
        SET v_medico = 1 + demo_rand(8);
        SET v_comprador = demo_rand(12);
        SET v_linhas = 1 + demo_rand(3);
        SET v_linha = 0;
        WHILE v_linha < v_linhas DO
          CALL demo_linha(v_filial, v_dafilial, v_numlanc, v_oper, v_momento, v_usuario, v_rec_filial,
                          IF(demo_rand(100) < 85, v_medico, 1 + demo_rand(7)), v_comprador);
          SET v_linha = v_linha + 1;
        END WHILE;
        SET v_venda = v_venda + 1;
      END WHILE;
      SET v_filial = v_filial + 1;
    END WHILE;
    SET v_dia = v_dia - 1;
  END WHILE;
  COMMIT;
END$$

DELIMITER ;

CALL demo_gerar();

-- Deleted and cancelled sale lines, deleted records, a doctor record gone.
UPDATE movment SET apagado = 'S' WHERE movment_id % 37 = 5;
UPDATE movment SET cancelado = 'S' WHERE movment_id % 41 = 7;
UPDATE venda_receita SET apagado = 'S' WHERE venda_receita_id % 43 = 3;
UPDATE venda_sngpc SET apagado = 'S' WHERE venda_sngpc_id % 47 = 11;
UPDATE venda_receita SET medico_id = 99 WHERE venda_receita_id % 59 = 17;

-- Fixed lines of today, so that the first search shows the typical cases.
-- p_comprador < 0: no controlled-sale record; p_medico NULL: no records at all.
DELIMITER $$
CREATE PROCEDURE demo_fixa(p_filial INT, p_dafilial INT, p_produto INT, p_oper INT, p_qt INT,
                           p_hora TIME, p_rec_filial INT, p_medico INT, p_numero VARCHAR(10),
                           p_qtde INT, p_comprador INT)
BEGIN
  DECLARE v_mov BIGINT;
  INSERT INTO movment (filial_id, dafilial_id, numlanc, produto_id, oper, quanti_uni, valor_unit,
                       data_hora, usuario)
  SELECT p_filial, p_dafilial, (SELECT MAX(numlanc) + 1 FROM movment WHERE filial_id = p_filial),
         p_produto, p_oper, p_qt, preco_venda, TIMESTAMP(CURDATE(), p_hora), 'CAIXA01'
  FROM produto WHERE produto_id = p_produto;
  SET v_mov = LAST_INSERT_ID();
  IF p_medico IS NOT NULL THEN
    INSERT INTO venda_receita (movment_id, filial_id, medico_id, numero, qtde, data_receita, tipo_receita)
    VALUES (v_mov, p_rec_filial, p_medico, p_numero, p_qtde, CURDATE(), 'B');
    IF p_comprador >= 0 THEN
      INSERT INTO venda_sngpc (movment_id, filial_id, comprador_nome, comprador_documento,
                               comprador_orgao, comprador_uf)
      SELECT v_mov, p_rec_filial, nome, documento, 'SSP', 'SP' FROM demo_comprador WHERE n = p_comprador;
    END IF;
  END IF;
  SET @demo_mov = v_mov;
END$$
DELIMITER ;

-- Shown for branch 1:
-- the product with the 70-character description;
CALL demo_fixa(1, NULL, 116, 2, 1, '08:05:12', 1, 2, '4471203', 1, 0);
-- two boxes on credit whose prescription quantity was never filled in;
CALL demo_fixa(1, NULL, 101, 3, 2, '09:41:03', 1, 1, '0093317', NULL, 1);
-- drops typed as ten boxes by mistake;
CALL demo_fixa(1, NULL, 102, 2, 1, '10:15:47', 1, 6, '2025113', 10, 6);
-- a return of an antibiotic;
CALL demo_fixa(1, NULL, 110, 7, 1, '11:02:30', 1, 3, '551870', 1, 8);
-- one line with two prescriptions, so it shows twice;
CALL demo_fixa(1, NULL, 107, 2, 3, '14:27:55', 1, 4, '300118', 2, 4);
INSERT INTO venda_receita (movment_id, filial_id, medico_id, numero, qtde, data_receita, tipo_receita)
VALUES (@demo_mov, 1, 4, '300119', 1, CURDATE(), 'C');
-- sold by branch 2 out of branch 1's stock, records kept by branch 1;
CALL demo_fixa(2, 1, 114, 2, 1, '16:48:09', 1, 5, '7781', 1, 9);
-- the last minute of the day.
CALL demo_fixa(1, NULL, 105, 3, 1, '23:59:59', 1, 7, '1234567890', 1, 7);

-- Not shown for branch 1: an uncontrolled sale, a deleted product, a product
-- of a deleted group, a group without the controlled flag, a transfer with
-- records, records kept by branch 2, no controlled-sale record, a deleted
-- doctor, a deleted and a cancelled line.
CALL demo_fixa(1, NULL, 206, 2, 1, '16:48:30', 1, NULL, NULL, NULL, -1);
CALL demo_fixa(1, NULL, 301, 2, 1, '12:00:00', 1, 1, '610001', 1, 2);
CALL demo_fixa(1, NULL, 302, 2, 1, '12:10:00', 1, 1, '610002', 1, 3);
CALL demo_fixa(1, NULL, 303, 2, 1, '12:20:00', 1, 1, '610003', 1, 5);
CALL demo_fixa(1, 2, 103, 4, 2, '12:30:00', 1, 1, '610004', 2, 10);
CALL demo_fixa(1, NULL, 104, 2, 1, '12:40:00', 2, 1, '610005', 1, 11);
CALL demo_fixa(1, NULL, 106, 2, 1, '12:50:00', 1, 2, '610006', 1, -1);
CALL demo_fixa(1, NULL, 108, 2, 1, '13:00:00', 1, 8, '610007', 1, 1);
CALL demo_fixa(1, NULL, 109, 2, 1, '13:10:00', 1, 3, '610008', 1, 0);
UPDATE movment SET apagado = 'S' WHERE movment_id = @demo_mov;
CALL demo_fixa(1, NULL, 111, 3, 1, '13:20:00', 1, 3, '610009', 1, 4);
UPDATE movment SET cancelado = 'S' WHERE movment_id = @demo_mov;

DROP PROCEDURE demo_fixa;
DROP PROCEDURE demo_gerar;
DROP PROCEDURE demo_linha;
DROP FUNCTION demo_rand;
DROP TEMPORARY TABLE demo_comprador;
